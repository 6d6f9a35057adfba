#pragma once

// The unit table of a run-time package, as GetPackageInfoTable returns it. Plain C so that
// host and package agree on the layout whatever each was built with.

extern "C" {

using PackageUnitProc = void (*)();

// One unit (screen module) of the package; init or finalize may be null when the unit has
// nothing to do at that point.
struct PackageUnitInfo {
    const char* name;
    PackageUnitProc init;
    PackageUnitProc finalize;
};

// The package's units in initialisation order. Initialize runs each init in this order;
// Finalize runs the finalizations in the reverse order, as unit finalisation goes.
struct PackageInfoTable {
    int unitCount;
    const PackageUnitInfo* units;
};

// The exports the host looks up by name (all with C linkage).
using GetPackageInfoTableProc = const PackageInfoTable* (*)();
using PackageEntryProc = void (*)(); // Initialize, Finalize
}
