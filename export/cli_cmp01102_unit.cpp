#include "export/cria_export_cale_comp.h"
#include "export/tfrm_export_cale_comp.h"
#include "shared/export_cale_comp_vars.h"
#include "shared/other_screens.h"
#include "shared/units.h"
#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/text.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"
#include "shared/screen_launcher.h"

#include <charconv>
#include <memory>
#include <optional>

namespace {

// The year as a whole number of a possible date, or nothing.
std::optional<int> yearOf(const std::string& text)
{
    const std::string t = hostfw::trim(text);
    int year = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), year);
    // The number must fill the whole trimmed text: "2024" gives 2024, while "2024a" stops at the
    // letter and gives nothing. An empty text, 0 and 10000 are refused as well.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || year < 1 || year > 9999)
        return std::nullopt;
    return year;
}

// The package's server connection, handed over at load; the screens are made with it.
hostfw::TNetConnection* server = nullptr;

void disposeLastScreen()
{
    delete frmExportCaleComp;
    // Clearing the pointer makes a second call harmless, since deleting null does nothing.
    frmExportCaleComp = nullptr;
}

} // namespace

extern "C" {

CMP_EXPORT void CriaExportCaleComp(const std::string& branch, const std::string& year)
{
    cmp::ScreenLaunch<TfrmExportCaleComp> launch;
    // The screen of the previous call was closed when its modal run ended.
    launch.beforeCreate = disposeLastScreen;
    launch.preset = [&](TfrmExportCaleComp& form) {
        form.setOriginBranch(branch);
        const std::optional<int> y = yearOf(year);
        if (!y)
            hostfw::AbortWith("Ano inválido para a exportação: \"" + year
                                  + "\". Informe no calendário um ano de 1 a 9999.");
        form.setMonthRange(hostfw::Date(*y, 1, 1), hostfw::Date(*y, 1, 1));
    };
    launch.show = [](TfrmExportCaleComp& form) { hostfw::hostUi().runModal(form); };
    cmp::launchScreen(frmExportCaleComp, launch, cmp::units::unitServer(server, "CMP01102"));
}

} // extern "C"

namespace cmp::units {

void initCliCmp01102(hostfw::TNetConnection& connection)
{
    server = &connection;
    frmExportCaleComp = nullptr;
    otherScreens().criaExportCaleComp = [](const std::string& branch, const std::string& year) {
        CriaExportCaleComp(branch, year);
    };
}

void finalizeCliCmp01102()
{
    otherScreens().criaExportCaleComp = nullptr;
    // A screen left over would outlive the code it runs.
    disposeLastScreen();
    server = nullptr;
}

} // namespace cmp::units
