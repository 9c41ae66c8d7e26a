// The SolidWorks material scanner: a line scanner (not an XML parser) that turns each material
// element of a file into the values the import needs and hands them to its caller.
#pragma once

#include <span>
#include <string_view>

#include "TextLineReader.h"
#include "source/ScannedMaterial.h"

// What a scan takes of each element: everything, or only its density (the name stays empty and
// the other values 0), which lets the reader pass over every other property line unread.
enum class ScanScope { Everything, DensitiesOnly };

// Reads lines from a ready reader until ReadLine returns false, handing every element to sink (its
// name cut by CutMaterialName). Each
// DENS value is multiplied by densityFactor (1000: the file's g/cm3 to kg/m3).
void ScanMaterials(TextLineReader& reader, MaterialSink& sink, double densityFactor = 1000.0,
                   ScanScope scope = ScanScope::Everything);

// The words of the property lines a scan takes values from ("EX", "NUXY", ...), in the order of the
// scanner's one table of them: the README's list is made from this.
std::span<const std::string_view> ScannedPropertyWords();
