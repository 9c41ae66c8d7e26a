// A unit system with its names and scale factors, holding one physical quantity.
#pragma once

#include "KV_Base.h"
#include "KV_String.h"

enum UnitSystem : int { SI = 0, CGS = 1, MmMgS = 2, FtSlugS = 3, InSlinchS = 4 };

enum QuantityKind : int {
  Length = 0,
  Mass = 1,
  Time = 2,
  Temperature = 3,
  Velocity = 4,
  Acceleration = 5,
  Force = 6,
  Moment = 7,
  Pressure = 8,
  Density = 9,
  Energy = 10,
  Power = 11,
  Area = 12,
  Volume = 13,
};

class KV_Units : public KV_Base {
 public:
  // SI, all factors 1, value 0, kind Length, version 1.
  KV_Units();
  KV_Units(const KV_Units&) = default;
  KV_Units& operator=(const KV_Units&) = default;
  ~KV_Units() override;

  // Switches to system (0 to 4; others are ignored with result 0), converting value. Returns 0 or
  // the result of ConvertQuantity when a conversion took place.
  int SetUnitSystem(int system);
  // Gives target source's kind and source's value expressed in target's system. 0, or
  // ErrBadQuantityKind for a kind outside 0 to 13.
  static int ConvertQuantity(const KV_Units& source, KV_Units& target);

  int WriteBody(std::ostream& out) override;
  int ReadBody(std::istream& in) override;

  double value = 0.0;
  int unitSystem = 0;
  int quantityKind = 0;
  KV_String lengthUnit, massUnit, timeUnit, temperatureUnit, forceUnit, pressureUnit, energyUnit, powerUnit;
  double lengthFactor = 1.0, massFactor = 1.0, timeFactor = 1.0, temperatureFactor = 1.0, forceFactor = 1.0;
};
