// What the density repair tells about the rows it changes or leaves alone.
#pragma once

#include <string_view>

// Told each row the density repair changes (or, in a dry run, would change), in library order: the
// name as the row holds it (without padding), the density field's text before and after.
class DensityRepairObserver {
 public:
  virtual ~DensityRepairObserver() = default;
  virtual void OnRepairedRow(std::string_view name, std::string_view oldDensity, std::string_view newDensity) = 0;
  // A row above the bound that the repair leaves as it is, and why (kSkippedNotFinite).
  virtual void OnSkippedRow(std::string_view /*name*/, std::string_view /*density*/, std::string_view /*reason*/) {}
};

// Why the repair left a row alone: its density is too large for a number ("1e999").
inline constexpr char kSkippedNotFinite[] = "not a finite number";
