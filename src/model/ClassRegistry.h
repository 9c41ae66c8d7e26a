// The process-wide class registry: creates material-model objects by the class name in their tag.
#pragma once

#include <string>

class KV_Base;

// Allocates a new object of one class; null when allocation gave nothing.
using KV_Creator = KV_Base* (*)();

// Stores creator under name; a second registration under the same name replaces the first.
// KV_MaterialProperties is registered from the start in every program that links this library.
void RegisterClassCreator(const std::string& name, KV_Creator creator);

// A new object of the class registered under name, owned by the caller; null when the name is not
// registered.
KV_Base* CreateByName(const std::string& name);
