// Unit systems: names and factors, quantity conversion, and the unit body of the tagged text form.
#include "model/KV_Units.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ModelTesting.h"
#include "model/TaggedText.h"

namespace {

// Expected state after switching to one system. The factors are units of that system per SI unit,
// e.g. CGS length 100 (cm per m) and mass 1000 (g per kg).
struct SystemRow {
  int system;
  const char* names[8];  // length, mass, time, temperature, force, pressure, energy, power
  double factors[5];     // length, mass, time, temperature, force
};

// Tests index this table by the system value (kSystemRows[SI], kSystemRows[row.to]), so the rows
// must stay in the order of those values; 5 already lies outside it.
const SystemRow kSystemRows[] = {
    {SI, {"m", "kg", "s", "K", "N", "Pa", "J", "W"}, {1, 1, 1, 1, 1}},
    {CGS, {"cm", "g", "s", "K", "dyn", "Ba", "erg", "erg/s"}, {100, 1000, 1, 1, 100000}},
    {MmMgS, {"mm", "Mg", "s", "K", "N", "MPa", "mJ", "mW"}, {1000, 0.001, 1, 1, 1}},
    {FtSlugS,
     {"ft", "slug", "s", "deg.R", "lb", "lb/ft^2", "ft.lb", "ft.lb/s"},
     {3.28083989502, 0.0685217659, 1, 1.8, 0.224808943}},
    {InSlinchS,
     {"in", "slinch", "s", "deg.R", "lb", "psi", "in.lb", "in.lb/s"},
     {39.3700787402, 0.00571014715475, 1, 1.8, 0.224808943}},
};

void ExpectSystem(const KV_Units& u, const SystemRow& row) {
  EXPECT_EQ(u.unitSystem, row.system);
  // Pointers let the eight name members be checked in one loop, in the order of SystemRow::names.
  const KV_String* names[] = {&u.lengthUnit, &u.massUnit,     &u.timeUnit,   &u.temperatureUnit,
                              &u.forceUnit,  &u.pressureUnit, &u.energyUnit, &u.powerUnit};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(*names[i], row.names[i]) << "name " << i;
    EXPECT_EQ(names[i]->version, 0u) << "name " << i;
  }
  const double factors[] = {u.lengthFactor, u.massFactor, u.timeFactor, u.temperatureFactor, u.forceFactor};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(factors[i], row.factors[i]) << "factor " << i;
}

// Checks a against b's state; names and factors are compared only if b's system has a row, which
// is found by scanning the table.
void ExpectSameObject(const KV_Units& a, const KV_Units& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.quantityKind, b.quantityKind);
  for (const SystemRow& row : kSystemRows) {
    if (row.system == b.unitSystem) ExpectSystem(a, row);
  }
}

// Sets the system before the value, so the switch has no held quantity to convert and the given
// value stays as passed.
KV_Units Holding(int system, int kind, double value) {
  KV_Units u;
  u.SetUnitSystem(system);
  u.quantityKind = kind;
  u.value = value;
  return u;
}

TEST(KV_UnitsTest, NewObjectIsSiLengthZeroVersionOne) {
  const KV_Units u;
  EXPECT_EQ(u.version, 1u);
  EXPECT_EQ(u.quantityKind, Length);
  EXPECT_EQ(u.value, 0.0);
  ExpectSystem(u, kSystemRows[SI]);
}

TEST(KV_UnitsTest, EachSystemSetsItsNamesAndFactors) {
  for (const SystemRow& row : kSystemRows) {
    SCOPED_TRACE(row.system);
    KV_Units u;
    EXPECT_EQ(u.SetUnitSystem(row.system), 0);
    ExpectSystem(u, row);
  }
}

struct ConversionRow {
  int kind;
  int from;
  double value;
  int to;
  double expected;
};

// Expected values are the physical equivalents, worked out by hand.
const ConversionRow kConversions[] = {
    {Length, SI, 2.5, CGS, 250},
    {Mass, SI, 2, CGS, 2000},
    {Time, SI, 5, FtSlugS, 5},
    {Temperature, SI, 300, FtSlugS, 540},  // kelvin to degrees Rankine, no offset
    {Velocity, SI, 3, CGS, 300},
    {Acceleration, SI, 9.81, CGS, 981},
    {Force, SI, 1, CGS, 100000},
    {Moment, SI, 1, InSlinchS, 39.3700787402 * 0.224808943},
    {Energy, SI, 1, InSlinchS, 39.3700787402 * 0.224808943},
    {Energy, SI, 1, CGS, 1e7},
    {Pressure, CGS, 10, SI, 1.0},
    {Pressure, SI, 2e11, MmMgS, 2e5},
    {Density, SI, 7850, MmMgS, 7.85e-9},
    {Power, SI, 1, CGS, 1e7},
    {Area, SI, 1, CGS, 1e4},
    {Volume, SI, 1, MmMgS, 1e9},
};

TEST(KV_UnitsTest, SwitchingSystemConvertsTheHeldQuantity) {
  for (const ConversionRow& row : kConversions) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " from " << row.from << " to " << row.to);
    // Worked examples of derived kinds: CGS pressure is force factor over length squared, 100000 /
    // 100^2 = 10 Ba per Pa, so 10 Ba gives 1 Pa; MmMgS density is mass over length cubed, 0.001 /
    // 1000^3 = 1e-12, so 7850 gives 7.85e-9.
    KV_Units u = Holding(row.from, row.kind, row.value);
    EXPECT_EQ(u.SetUnitSystem(row.to), 0);
    // DOUBLE_EQ allows the few ulps of rounding that products of factors bring.
    EXPECT_DOUBLE_EQ(u.value, row.expected);
    EXPECT_EQ(u.quantityKind, row.kind);
    ExpectSystem(u, kSystemRows[row.to]);
  }
}

TEST(KV_UnitsTest, RoundTripThroughFeetReturnsTheStartingValue) {
  // Walks every kind as an int from Length to Volume, so it relies on those kinds being
  // consecutive.
  for (int kind = Length; kind <= Volume; ++kind) {
    SCOPED_TRACE(kind);
    KV_Units u = Holding(SI, kind, 1234.5);
    ASSERT_EQ(u.SetUnitSystem(FtSlugS), 0);
    ASSERT_EQ(u.SetUnitSystem(SI), 0);
    // The trip there and back goes through inexact factors, so a relative tolerance of 1e-12 is
    // allowed.
    EXPECT_NEAR(u.value, 1234.5, 1234.5 * 1e-12);
  }
}

TEST(KV_UnitsTest, SystemOutsideTheTableChangesNothing) {
  // 5, -1 and 1000 lie outside the five table rows; the call still returns 0, and the object must
  // equal the copy taken before it.
  for (int system : {5, -1, 1000}) {
    SCOPED_TRACE(system);
    KV_Units u = Holding(CGS, Pressure, 42);
    const KV_Units before(u);
    EXPECT_EQ(u.SetUnitSystem(system), 0);
    ExpectSameObject(u, before);
  }
}

TEST(KV_UnitsTest, SettingTheCurrentSystemAgainRestoresNamesAndKeepsValue) {
  // Names and factors spoiled by hand are rewritten from the CGS row, while the value stays 250.
  KV_Units u = Holding(CGS, Length, 250);
  u.lengthUnit = "x";
  u.lengthFactor = 7;
  EXPECT_EQ(u.SetUnitSystem(CGS), 0);
  EXPECT_EQ(u.value, 250);
  ExpectSystem(u, kSystemRows[CGS]);
}

TEST(KV_UnitsTest, UnknownKindSwitchesSystemButKeepsValue) {
  // Kind 14 is unknown: the call reports ErrBadQuantityKind, yet it still switches names and
  // factors to CGS and leaves the value unconverted.
  KV_Units u = Holding(SI, 14, 2.5);
  EXPECT_EQ(u.SetUnitSystem(CGS), ErrBadQuantityKind);
  EXPECT_EQ(u.value, 2.5);
  EXPECT_EQ(u.quantityKind, 14);
  ExpectSystem(u, kSystemRows[CGS]);
}

TEST(KV_UnitsTest, ConvertQuantityGivesTargetTheSourceKind) {
  // The target's own kind and value are discarded: it takes Force, and 3 N becomes 3 * 100000 =
  // 3e5 dyn. With a bad kind, it still takes kind -1 and the raw value 3 along with the error.
  const KV_Units source = Holding(SI, Force, 3);
  KV_Units target = Holding(CGS, Length, 99);
  EXPECT_EQ(KV_Units::ConvertQuantity(source, target), 0);
  EXPECT_EQ(target.quantityKind, Force);
  EXPECT_DOUBLE_EQ(target.value, 3e5);

  const KV_Units bad = Holding(SI, -1, 3);
  EXPECT_EQ(KV_Units::ConvertQuantity(bad, target), ErrBadQuantityKind);
  EXPECT_EQ(target.quantityKind, -1);
  EXPECT_EQ(target.value, 3);
}

// The unit body in the tagged text form.

std::string Written(KV_Units& u) {
  std::ostringstream out;
  EXPECT_EQ(WriteTagged(out, u), 0);
  return out.str();
}

TEST(KV_UnitsBodyTest, CgsLengthIsWrittenAndReadBackIntoSi) {
  KV_Units written = Holding(CGS, Length, 250);
  const std::string text = Written(written);
  // The body lines after the version 1 are the system, the kind and the value, each indented two
  // spaces; Holding(CGS, Length, 250) gives 1, 0 and 250.
  EXPECT_EQ(text, "<KV_Units>\n 1\n  1\n  0\n  250\n</KV_Units>\n");

  std::istringstream in(text);
  // A fresh object starts in SI; reading takes the stored system's names, and the stored 250 stays
  // unconverted.
  KV_Units read;
  EXPECT_EQ(read.ReadInto(in), 0);
  EXPECT_EQ(read.version, 1u);
  EXPECT_EQ(read.value, 250);
  EXPECT_EQ(read.quantityKind, Length);
  ExpectSystem(read, kSystemRows[CGS]);
  // The read consumed the closing tag and its newline and left the stream good.
  EXPECT_TRUE(in.good());
  EXPECT_EQ(model_testing::Rest(in), "");
}

struct UnitBlockRow {
  const char* label;
  const char* text;
  int result;
  unsigned version;  // after the read
  int system;
  int kind;
  double value;
};

// Read into a unit object holding SI, kind Density, value 7850.
const UnitBlockRow kUnitBlocks[] = {
    {"unknown system keeps the system, takes kind and value", "<KV_Units>\n 1\n  7\n  9\n  7.85\n</KV_Units>\n", 0, 1,
     SI, Density, 7.85},
    {"stored system converts nothing", "<KV_Units>\n 1\n  2\n  9\n  7.85e-009\n</KV_Units>\n", 0, 1, MmMgS, Density,
     7.85e-9},
    {"version 2 is too new", "<KV_Units>\n 2\n  1\n  0\n  250\n</KV_Units>\n", ErrVersionTooNew, 2, SI, Density, 7850},
    {"version 0", "<KV_Units>\n 0\n  1\n  0\n  250\n</KV_Units>\n", ErrReadFailed, 0, SI, Density, 7850},
    {"ends after the value", "<KV_Units>\n 1\n  1\n  0\n  250", ErrReadFailed, 1, SI, Density, 7850},
    {"ends inside the body", "<KV_Units>\n 1\n  1\n", ErrReadFailed, 1, SI, Density, 7850},
    {"malformed kind", "<KV_Units>\n 1\n  1\n  x\n  250\n</KV_Units>\n", ErrReadFailed, 1, SI, Density, 7850},
    {"version line not a number", "<KV_Units>\n one\n  1\n  0\n  250\n</KV_Units>\n", ErrReadFailed, 0, SI, Density,
     7850},
};

TEST(KV_UnitsBodyTest, UnitBlocks) {
  for (const UnitBlockRow& row : kUnitBlocks) {
    SCOPED_TRACE(row.label);
    // Every row starts from SI, Density, 7850, so the rows ending in ErrReadFailed or
    // ErrVersionTooNew show that only the version may change on those paths; version 2 is kept
    // even though it is too new.
    KV_Units u = Holding(SI, Density, 7850);
    std::istringstream in(row.text);
    EXPECT_EQ(u.ReadInto(in), row.result);
    EXPECT_EQ(u.version, row.version);
    EXPECT_EQ(u.quantityKind, row.kind);
    EXPECT_EQ(u.value, row.value);
    ExpectSystem(u, kSystemRows[row.system]);
  }
}

TEST(KV_UnitsBodyTest, UnknownHeldKindFailsTheSwitchButTakesTheStoredValue) {
  // The stored system 1 switches the names to CGS and the stored 250 is taken, but the held kind
  // 14 stays, and the unknown kind makes ReadInto return ErrBadQuantityKind.
  KV_Units u = Holding(SI, 14, 1);
  std::istringstream in("<KV_Units>\n 1\n  1\n  0\n  250\n</KV_Units>\n");
  EXPECT_EQ(u.ReadInto(in), ErrBadQuantityKind);
  EXPECT_EQ(u.value, 250);
  EXPECT_EQ(u.quantityKind, 14);
  ExpectSystem(u, kSystemRows[CGS]);
}

}  // namespace
