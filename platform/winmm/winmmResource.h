// The program's own resources: named byte blocks of a type ("WAVE", "WAV" ...)
// compiled into the program. The table is empty unless code registers blocks;
// lookups follow FindResource / LoadResource / SizeofResource / LockResource.
#pragma once

#include <cstdint>

namespace winmm {

struct ResourceEntry;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const ResourceEntry*;
using HMODULE = void*;  // only the program's own module (null) exists

// Adds or replaces the block (not copied: it must live as long as the entry).
// Names and types compare without regard to case.
void registerResource(const char* type, const char* name, const void* data, std::uint32_t size);
void unregisterResource(const char* type, const char* name);

HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
std::uint32_t SizeofResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);

}  // namespace winmm
