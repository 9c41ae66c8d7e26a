// The SolidWorks material file as a material source: the text line reader (its encoding detected
// on opening) and the material scanner behind the reader interface.
#pragma once

#include <string>

#include "TextLineReader.h"
#include "platform/Env.h"
#include "source/MaterialReader.h"

class SldmatReader final : public MaterialReader {
 public:
  explicit SldmatReader(platform::Env& env) : lines_(env) {}

  // False when the file cannot be opened or holds too little to tell its encoding.
  bool Open(const std::string& path) override;
  // Decides the unit from the file's density values (DecideDensityUnit), then opens it again.
  bool DecideDensityUnit(bool& kilograms) override;
  void ReadMaterials(MaterialSink& sink, double densityFactor) override;

 private:
  TextLineReader lines_;
  std::string path_;
};
