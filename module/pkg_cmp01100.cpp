/*
 * Connects the host to the package: a unit table drives load and unload, and IniProc and
 * CriaCaleComp open the calendar screen. IniProc stores the mode in module variables, then
 * CriaCaleComp hands callbacks to launchScreen, which creates or reuses the form. Initialize has
 * to run before either, since it resets boTelaCriada and registers the connection lookup.
 */
#include "module/pkg_cmp01100.h"

#include "calendar/tfrm_cale_comp.h"
#include "module/cale_comp_vars.h"
#include "module/units.h"
#include "platform/ui/mdi_registry.h"
#include "module/screen_launcher.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>

#include <memory>

namespace {

const PackageUnitInfo unitTable[] = {
    {"Cli_cmp01100", &cmp::units::initCliCmp01100, &cmp::units::finalizeCliCmp01100},
    {"Cli_cmp01101", &cmp::units::initCliCmp01101, &cmp::units::finalizeCliCmp01101},
    {"Cli_cmp01102", &cmp::units::initCliCmp01102, &cmp::units::finalizeCliCmp01102},
    {"Pkg_cmp01100", nullptr, nullptr},
};
const PackageInfoTable packageInfo{static_cast<int>(std::size(unitTable)), unitTable};

bool smallDisplay()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->geometry().height() == 480;
}

} // namespace

extern "C" {

CMP_EXPORT void IniProc(hostfw::Variant value)
{
    if (value.isNull()) {
        boConsulta = false;
    } else {
        boConsulta = true;
        stFilialC = value.toText();
    }
    CriaCaleComp();
}

CMP_EXPORT void CriaCaleComp()
{
    // An already active screen gets no new activation, yet the mode may have changed.
    const bool existed = boTelaCriada;
    cmp::ScreenLaunch<TfrmCaleComp> launch;
    launch.hourglass = cmp::Hourglass::WholeLaunch;
    launch.existing = existed ? frmCaleComp : nullptr;
    // Runs only after create() has succeeded, so a failed creation leaves the flag false.
    launch.preset = [](TfrmCaleComp&) { boTelaCriada = true; };
    launch.show = [existed](TfrmCaleComp& form) {
        QMdiSubWindow* sub = hostfw::showMdiChild(&form);
        if (existed)
            form.followMode();
        if (smallDisplay() && sub)
            sub->showMaximized();
    };
    cmp::launchScreen(frmCaleComp, launch);
}

CMP_EXPORT void Initialize()
{
    for (const PackageUnitInfo& unit : unitTable)
        if (unit.init)
            unit.init();
}

CMP_EXPORT void Finalize()
{
    // Units are unloaded in reverse of load order; the Pkg_cmp01100 row has null hooks, hence the
    // check.
    for (auto it = std::rbegin(unitTable); it != std::rend(unitTable); ++it)
        if (it->finalize)
            it->finalize();
}

CMP_EXPORT const PackageInfoTable* GetPackageInfoTable()
{
    // Points at static tables inside the package, so the pointer is good only while the package
    // stays loaded.
    return &packageInfo;
}

} // extern "C"
