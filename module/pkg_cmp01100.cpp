#include "module/pkg_cmp01100.h"

#include "calendar/tfrm_cale_comp.h"
#include "platform/core/session.h"
#include "platform/net/net_connection.h"
#include "platform/ui/mdi_registry.h"
#include "shared/cale_comp_vars.h"
#include "shared/screen_launcher.h"
#include "shared/units.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>

#include <memory>

namespace {

// The package's one connection to the application server, which the three screens make their
// calls through: made at the first need (the units' load), gone after their unload, so that it
// outlives every screen. The calendar screen opens it at its creation and closes it when it
// closes; a call on a closed connection opens it again, so a screen shown without the calendar
// screen reaches the server too.
std::unique_ptr<hostfw::TNetConnection> server;

void netCaleCompBeforeConnect(hostfw::TNetConnection& connection)
{
    // The whole address of the session: the TLS settings the host signed in with too.
    connection.setServer(hostfw::sessionServer());
}

hostfw::TNetConnection& netCaleComp()
{
    if (!server) {
        server = std::make_unique<hostfw::TNetConnection>();
        server->objectName = "Cmp01100.rdmCaleComp";
        server->beforeConnect = netCaleCompBeforeConnect;
    }
    return *server;
}

const PackageUnitInfo unitTable[] = {
    {"Cli_cmp01100", &cmp::units::initCliCmp01100, &cmp::units::finalizeCliCmp01100},
    {"Cli_cmp01101", [] { cmp::units::initCliCmp01101(netCaleComp()); },
     &cmp::units::finalizeCliCmp01101},
    {"Cli_cmp01102", [] { cmp::units::initCliCmp01102(netCaleComp()); },
     &cmp::units::finalizeCliCmp01102},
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
    launch.preset = [](TfrmCaleComp&) { boTelaCriada = true; };
    launch.show = [existed](TfrmCaleComp& form) {
        QMdiSubWindow* sub = hostfw::showMdiChild(&form);
        if (existed)
            form.followMode();
        if (smallDisplay() && sub)
            sub->showMaximized();
    };
    cmp::launchScreen(frmCaleComp, launch, netCaleComp());
}

CMP_EXPORT void Initialize()
{
    for (const PackageUnitInfo& unit : unitTable)
        if (unit.init)
            unit.init();
}

CMP_EXPORT void Finalize()
{
    for (auto it = std::rbegin(unitTable); it != std::rend(unitTable); ++it)
        if (it->finalize)
            it->finalize();
    server.reset();
}

CMP_EXPORT const PackageInfoTable* GetPackageInfoTable()
{
    // Points at static tables inside the package, so the pointer is good only while the package
    // stays loaded.
    return &packageInfo;
}

} // extern "C"
