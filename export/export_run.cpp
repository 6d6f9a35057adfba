/*
 * Takes the export from the checks on the input to the final message. The input is checked first,
 * then come the preview, the confirmation, a check on the server and the export call itself. A
 * failed check aborts with a message, while a user who declines simply returns to the screen with
 * the choices kept. The month limits and the periodicities pass by reference through both server
 * calls, so what the first one writes back is what the second one sends.
 */
#include "export/tfrm_export_cale_comp.h"

#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/net/net_connection.h"
#include "platform/ui/msg_alert_ex.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"

#include <QRadioButton>

namespace {

// A check's control takes the focus before its message, so the user mends it at once.
[[noreturn]] void refuse(QWidget* control, const std::string& text)
{
    // A null control means that nothing can take the focus; the message is given all the same.
    if (control)
        control->setFocus();
    hostfw::AbortWith(text);
}

// Hides the export animation on every path out of the export call.
class AnimationScope {
public:
    // The hide action is stored before show runs, and the destructor calls it even when the export
    // call throws.
    AnimationScope(std::function<void()> show, std::function<void()> hide)
        : m_hide(std::move(hide))
    {
        show();
    }
    ~AnimationScope() { m_hide(); }
    AnimationScope(const AnimationScope&) = delete;
    AnimationScope& operator=(const AnimationScope&) = delete;

private:
    std::function<void()> m_hide;
};

} // namespace

void TfrmExportCaleComp::Validacao()
{
    if (depDtIni->isBlank())
        refuse(depDtIni, msgPadrao.Msg("DATAINI_DEVE"));
    if (depDtFim->isBlank())
        refuse(depDtFim, msgPadrao.Msg("DATAFIN_DEVE"));
    // A month that cannot be (13/2024, a half-typed text) is reported by the editor itself.
    depDtIni->CheckValidDate();
    depDtFim->CheckValidDate();
    // Compared only after both dates have passed the editor's check. Equal months are accepted.
    if (depDtIni->GetDate() > depDtFim->GetDate())
        refuse(depDtIni, msgPadrao.Msg("mes/ano_me"));
    if (stListaFiliDest.empty()) {
        // The button is disabled while there is no origin code; then only the message appears.
        const bool canFocus = rbtLista->isEnabled() && rbtLista->isVisible();
        refuse(canFocus ? rbtLista : nullptr, msgPadrao.Msg("FilDest_N_Inf"));
    }
    if (stListaPeriEntr.empty())
        refuse(rbtListaPeri, msgPadrao.Msg("Peri_N_Inf"));

    // The months widen to whole days: 02/2024 to 02/2024 gives 1 to 29 February.
    hostfw::Date firstDay = depDtIni->GetPrimDia();
    hostfw::Date lastDay = depDtFim->GetUltDia();
    const std::string origin = medCdFilial->text().toStdString();

    // What the run will do, before the buyer confirms it.
    {
        const bool all = stListaFiliDest == "T";
        // For all branches the list goes empty with flag "T"; for a picked list the text goes with
        // a blank flag.
        if (!PrevExporta(origin, all ? std::string() : stListaFiliDest, all ? "T" : " ",
                         firstDay, lastDay))
            return;
    }

    // Any answer other than the first button, Sim, ends the run here.
    if (hostfw::MsgAlertEx(msgPadrao.Msg("Export_Inf"), hostfw::DialogType::Confirmation,
                           {msgPadrao.Msg("Sim"), msgPadrao.Msg("Nao")}, 2, 0, 0)
        != hostfw::alFirstButton)
        return;

    {
        hostfw::BusyScope busy(6, msgPadrao.Msg("Valida"));
        const hostfw::CallResult result = netCaleComp.call(
            "GetVerifica", {origin, hostfw::CallArg::ref(stListaPeriEntr),
                            hostfw::CallArg::ref(firstDay), hostfw::CallArg::ref(lastDay)});
        const nlohmann::json packet = hostfw::CheckResultServ(result, true, 0);
        // A null packet still gives an open, empty data set, so that isEmpty below can be asked.
        if (packet.is_null())
            cdsVerifica.createDataSet();
        else
            cdsVerifica.setData(packet);
    }
    if (cdsVerifica.isEmpty())
        hostfw::AbortWith(msgPadrao.Msg("CalComp_N_Exis"));

    {
        // The scope closes before the success message, so the panel does not stay behind it.
        AnimationScope animation([this] { showAnimation(); }, [this] { hideAnimation(); });
        const bool all = stListaFiliDest == "T";
        // Local copies, so that what the server writes back does not alter the choice held in
        // stListaFiliDest.
        std::string destinations = all ? std::string() : stListaFiliDest;
        std::string allFlag = all ? "T" : " ";
        const hostfw::CallResult result = netCaleComp.call(
            "SetExporta",
            {origin, hostfw::CallArg::ref(stListaPeriEntr), hostfw::CallArg::ref(destinations),
             hostfw::CallArg::ref(allFlag), hostfw::CallArg::ref(firstDay),
             hostfw::CallArg::ref(lastDay), m_grouping->code(), hostfw::Operador()});
        hostfw::CheckResultServ(result, true, 0);
    }
    msgPadrao.ShowMsg("exp_ok", hostfw::DialogType::Information, hostfw::mbOK, 0);
    repaint();
}
