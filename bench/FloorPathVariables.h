// The thirteen path variables and their sub-directories, as the benchmark's
// floors (natively, and the Windows floor and trivial DLLs) write them. Kept
// here once for the three, apart from the library's own table, so that a
// floor shares no code with what it is measured against.
#ifndef TOVINITENV_BENCH_FLOORPATHVARIABLES_H
#define TOVINITENV_BENCH_FLOORPATHVARIABLES_H

namespace floor_table {

struct PathVariable {
  const char* name;
  const char* suffix;
};

constexpr PathVariable kPathVariables[] = {
    {"ZELInstallPath", ""},
    {"ZELDllPath", "\\code\\bin"},
    {"ZELReffilesPath", "\\reffiles"},
    {"ZELICPath", "\\code\\productIC"},
    {"ZELDictionaryPath", "\\code\\dictionary"},
    {"ZELMsgCatalogPath", "\\resources\\msgcatalog"},
    {"ZELFontPath", "\\resources\\fonts"},
    {"ZELFeatureCatalogPath", "\\resources\\featurecatalog"},
    {"ZELCommandPath", "\\code\\command"},
    {"ZELGraphicPath", "\\resources\\graphic"},
    {"ZELDefaultCollectionStandard", "\\resources\\standard"},
    {"ZELReferenceSettingPath", "\\startup\\Settings"},
    {"ZELUserSettingPath", "\\startup\\UserSettings"},
};

}  // namespace floor_table

#endif
