#include "module/pkg_cmp01100.h"

#include "calendar/tfrm_cale_comp.h"
#include "module/cale_comp_vars.h"
#include "module/units.h"
#include "platform/ui/mdi_registry.h"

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

// The hourglass for the duration of a launch; the default cursor comes back on every path,
// a failed creation included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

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
    WaitCursor wait;
    const bool existed = boTelaCriada;
    if (!boTelaCriada) {
        auto form = std::make_unique<TfrmCaleComp>();
        form->create();
        frmCaleComp = form.release();
        boTelaCriada = true;
    }
    QMdiSubWindow* sub = hostfw::showMdiChild(frmCaleComp);
    // An already active screen gets no new activation, yet the mode may have changed.
    if (existed)
        frmCaleComp->followMode();
    if (smallDisplay() && sub)
        sub->showMaximized();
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
}

CMP_EXPORT const PackageInfoTable* GetPackageInfoTable()
{
    return &packageInfo;
}

} // extern "C"
