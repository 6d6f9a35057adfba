#pragma once

// Load and unload work of each unit of the package, run in unit-table order.
namespace cmp::units {

void initCliCmp01100();
void finalizeCliCmp01100();
void initCliCmp01101();
void finalizeCliCmp01101();
void initCliCmp01102();
void finalizeCliCmp01102();

} // namespace cmp::units
