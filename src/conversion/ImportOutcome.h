// What became of each material element of a source file: the data a front end turns into a report
// or a warning. The engine hands it over as it goes and keeps none of it.
#pragma once

class KV_MaterialProperties;

enum class ImportOutcome {
  Added,      // became a library row that duplicate removal keeps
  LeftOut,    // lacks density, Poisson's ratio or elastic modulus: no row
  Duplicate,  // became a row that duplicate removal drops: an earlier row has its key and the same bytes after it
  Clash,      // became a row that duplicate removal drops, though the earlier row with its key differs after it
  Replaced,   // clashed with a library row and took its place (asked for with --replace)
};

// Receives every material element of the source, in file order, as soon as the import has decided
// it, so that nothing grows with the size of the file.
class ImportObserver {
 public:
  virtual ~ImportObserver() = default;
  // record: the name, the criterion and the values as the row holds them (or would). missing:
  // the bits of KV_MaterialProperties::kRequiredProperties that are not defined; 0 unless LeftOut.
  // kept: for a Clash, the values of the row duplicate removal keeps instead; for Replaced, of the
  // row it replaced (null when that row is not shaped as a row); null otherwise. Both are valid for
  // the call only: the import reuses them for the next material.
  virtual void OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                          const KV_MaterialProperties* kept) = 0;
  // The unit the source's densities are read in, as the report names it (DensityReading::unit);
  // told once per source, before its first material.
  virtual void OnDensityUnit(const char* /*unit*/) {}
  // The conversion cannot be undone: another program changed the library while it ran, and an undo
  // would take that program's rows away too. Told at most once, at the run's end.
  virtual void OnUndoNotKept() {}
};

// A density above this (kg/m3) is denser than every element (osmium, the densest, has 22,590): almost
// always a file that stores kg/m3 read as g/cm3.
constexpr double kDensestPlausible = 30000.0;
