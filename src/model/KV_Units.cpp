// Unit systems: names, scale factors and conversion of the held quantity between systems.
#include "model/KV_Units.h"

#include "model/TaggedText.h"

namespace {

// How many of a system's units make one SI unit: per metre, kilogram, second, kelvin, newton.
struct SystemTable {
  const char* length;
  const char* mass;
  const char* time;
  const char* temperature;
  const char* force;
  const char* pressure;
  const char* energy;  // null: composed as length "." force
  const char* power;   // null: composed as energy "/" time
  double lengthFactor, massFactor, timeFactor, temperatureFactor, forceFactor;
};

constexpr SystemTable kSystems[] = {
    {"m", "kg", "s", "K", "N", "Pa", "J", "W", 1, 1, 1, 1, 1},
    {"cm", "g", "s", "K", "dyn", "Ba", "erg", nullptr, 100, 1000, 1, 1, 100000},
    {"mm", "Mg", "s", "K", "N", "MPa", "mJ", "mW", 1000, 0.001, 1, 1, 1},
    {"ft", "slug", "s", "deg.R", "lb", "lb/ft^2", nullptr, nullptr, 3.28083989502, 0.0685217659, 1, 1.8, 0.224808943},
    {"in", "slinch", "s", "deg.R", "lb", "psi", nullptr, nullptr, 39.3700787402, 0.00571014715475, 1, 1.8, 0.224808943},
};

}  // namespace

KV_Units::KV_Units() {
  SetUnitSystem(SI);
  version = 1;
}

KV_Units::~KV_Units() = default;

int KV_Units::SetUnitSystem(int system) {
  const KV_Units before(*this);
  if (system < SI || system > InSlinchS) return KV_Ok;

  const SystemTable& t = kSystems[system];
  unitSystem = system;
  lengthUnit = t.length;
  massUnit = t.mass;
  timeUnit = t.time;
  temperatureUnit = t.temperature;
  forceUnit = t.force;
  pressureUnit = t.pressure;
  if (t.energy) {
    energyUnit = t.energy;
  } else {
    energyUnit = lengthUnit + "." + forceUnit;
  }
  if (t.power) {
    powerUnit = t.power;
  } else {
    powerUnit = energyUnit + "/" + timeUnit;
  }
  lengthFactor = t.lengthFactor;
  massFactor = t.massFactor;
  timeFactor = t.timeFactor;
  temperatureFactor = t.temperatureFactor;
  forceFactor = t.forceFactor;

  if (unitSystem != before.unitSystem) return ConvertQuantity(before, *this);
  // Setting the current system again only re-establishes its names and factors.
  return KV_Ok;
}

int KV_Units::ConvertQuantity(const KV_Units& source, KV_Units& target) {
  // Taken first: source and target may be the same object.
  const double v = source.value;
  const int kind = source.quantityKind;
  const double oL = source.lengthFactor, oM = source.massFactor, oT = source.timeFactor;
  const double oTh = source.temperatureFactor, oF = source.forceFactor;
  const double nL = target.lengthFactor, nM = target.massFactor, nT = target.timeFactor;
  const double nTh = target.temperatureFactor, nF = target.forceFactor;

  target.quantityKind = kind;
  target.value = v;
  switch (kind) {
    case Length:
      target.value = v * nL / oL;
      break;
    case Mass:
      target.value = v * nM / oM;
      break;
    case Time:
      target.value = v * nT / oT;
      break;
    // Absolute scales (kelvin, degrees Rankine): scale only, no offset.
    case Temperature:
      target.value = v * nTh / oTh;
      break;
    case Velocity:
      target.value = v * nL * oT / (oL * nT);
      break;
    case Acceleration:
      target.value = v * nL * (oT * oT) / (oL * (nT * nT));
      break;
    case Force:
      target.value = v * nF / oF;
      break;
    // Moment and energy are both force times length.
    case Moment:
    case Energy:
      target.value = v * nL * nF / (oF * oL);
      break;
    case Pressure:
      target.value = v * nF * (oL * oL) / (oF * (nL * nL));
      break;
    case Density:
      target.value = v * nM * (oL * oL * oL) / (oM * (nL * nL * nL));
      break;
    case Power:
      target.value = v * nL * nF * oT / (oF * oL * nT);
      break;
    case Area:
      target.value = v * (nL * nL) / (oL * oL);
      break;
    case Volume:
      target.value = v * (nL * nL * nL) / (oL * oL * oL);
      break;
    default:
      return ErrBadQuantityKind;
  }
  return KV_Ok;
}

int KV_Units::WriteBody(std::ostream& out) {
  // Names and factors follow from the system number and are not written.
  WriteIntegerLine(out, unitSystem);
  WriteIntegerLine(out, quantityKind);
  WriteDoubleLine(out, value);
  return KV_Ok;
}

int KV_Units::ReadBody(std::istream& in) {
  if (version > 1) return ErrVersionTooNew;
  if (version == 0) return ErrReadFailed;

  int system = 0;
  int kind = 0;
  double stored = 0.0;
  ExtractNumber(in, system);
  ExtractNumber(in, kind);
  ExtractNumber(in, stored);
  if (StreamFailed(in)) return ErrReadFailed;

  const int result = SetUnitSystem(system);
  // The stored value is already in the units of the stored system.
  value = stored;
  if (result != KV_Ok) return result;
  quantityKind = kind;
  return KV_Ok;
}
