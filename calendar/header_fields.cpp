/*
 * Handles the header of the calendar screen: branch, periodicity and year. A code gets in either
 * by typing, where leaving the field looks it up, or through a search button, which copies the
 * picked row. Both paths end in stCDFILIAL, stCDPERIENTR and stIDDIANUTIL, which inserting and
 * deleting days rely on. Leaving the whole header panel validates everything again, this time
 * refusing empty fields, and then loads the calendar. A failed check throws, so nothing after it
 * runs.
 */
#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "shared/day_type_text.h"
#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"
#include "calendar/change_handler_off.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// The focus goes back to the field before its message, so the user mends it at once.
[[noreturn]] void refuse(QWidget* field, const std::string& text)
{
    field->setFocus();
    hostfw::AbortWith(text);
}

// Runs a validation; whatever fails in it leaves the focus on its field.
template <typename F>
void validating(QWidget* field, F&& check)
{
    // Covers failures that do not come through refuse, such as a query that cannot be opened; the
    // exception is passed on so that the caller stops too.
    try {
        check();
    } catch (...) {
        field->setFocus();
        throw;
    }
}

std::string textOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

} // namespace

void TfrmCaleComp::medCdFilialChange()
{
    // A name must not stay beside a code it was not looked up for.
    edtNmFilial->clear();
}

void TfrmCaleComp::medCdPeriodicidadeChange()
{
    edtNmServico->clear();
}

void TfrmCaleComp::medCdFilialEnter()
{
    inSelectDbc = 0;
}

void TfrmCaleComp::medCdPeriodicidadeEnter()
{
    inSelectDbc = 0;
}

void TfrmCaleComp::speYearEnter()
{
    inSelectDbc = 0;
}

void TfrmCaleComp::medCdFilialExit()
{
    // Vd_CdFilial writes the adjusted code back into the edit, which must not count as a change by
    // the user. The guard has to stay a named local: a discarded temporary would end before the
    // validation runs.
    const auto muted =
        cmp::Internal::changeHandlerOff(*medCdFilial, [this] { medCdFilialChange(); });
    // Passing false lets the user leave the field empty; panRestIngeExit and the export pass true
    // and refuse that.
    Vd_CdFilial(false);
}

void TfrmCaleComp::medCdPeriodicidadeExit()
{
    const auto muted = cmp::Internal::changeHandlerOff(
        *medCdPeriodicidade, [this] { medCdPeriodicidadeChange(); });
    Vd_CdPeriodicidade(false);
}

void TfrmCaleComp::medCdPeriodicidadeKeyPress(QChar& key)
{
    const char16_t c = key.unicode();
    // Besides letters and digits, 8 (backspace) and 13 (Enter) pass. Letters become capitals,
    // which AjustaPeri needs because it tests only 'A' to 'Z'; other keys are replaced by a null
    // character.
    const bool accepted = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')
                          || (c >= u'A' && c <= u'Z') || c == 8 || c == 13;
    key = accepted ? key.toUpper() : QChar();
}

void TfrmCaleComp::speYearKeyPress(QChar& key)
{
    // Swallows signs and the exponent letter, which a numeric entry could otherwise take, so the
    // year is typed as plain digits.
    if (key == u'-' || key == u'+' || key == u'e' || key == u'E')
        key = QChar();
}

void TfrmCaleComp::speYearExit()
{
    speYear->setText(QString::fromStdString(hostfw::Ajusta(speYear->text().toStdString(), 4)));
}

void TfrmCaleComp::btpFilialBeforePesq()
{
    // Closed first so that the reopening uses the new parameters; the " " code is irrelevant while
    // the second one is "T".
    qryFilial.close();
    qryFilial.paramByName("P_CDFILIAL").setAsString(" ");
    qryFilial.paramByName("P_TCDFILIAL").setAsString("T");
    qryFilial.open();
}

void TfrmCaleComp::btpFilialAfterPesq()
{
    stCDFILIAL = qryFilial.fieldByName("CDFILIAL").asString();
    // Code before name: a change of the code can run medCdFilialChange, which clears the name.
    medCdFilial->setText(QString::fromStdString(qryFilial.fieldByName("CDFILIAL").asString()));
    edtNmFilial->setText(QString::fromStdString(qryFilial.fieldByName("NMFILIAL").asString()));
    Habilitar(true);
}

void TfrmCaleComp::btpServicoBeforePesq()
{
    qryPeri.close();
    qryPeri.paramByName("P_CDPERIENTR").setAsString(" ");
    qryPeri.paramByName("P_TCDPERIENTR").setAsString("T");
    qryPeri.open();
}

void TfrmCaleComp::btpServicoAfterPesq()
{
    stCDPERIENTR = qryPeri.fieldByName("CDPERIENTR").asString();
    stIDDIANUTIL = qryPeri.fieldByName("IDDIANUTIL").asString();
    medCdPeriodicidade->setText(
        QString::fromStdString(qryPeri.fieldByName("CDPERIENTR").asString()));
    edtNmServico->setText(QString::fromStdString(qryPeri.fieldByName("NMPERIENTR").asString()));
    Habilitar(true);
}

std::string TfrmCaleComp::qryPeriIDTIPODIAGetText(const hostfw::Field& field) const
{
    return cmp::dayTypeText(msgPadrao, field.asString());
}

// Puts a zero before a single capital letter: "A" becomes "0A", while "5" and "AB" come back
// unchanged.
std::string TfrmCaleComp::AjustaPeri(const std::string& code)
{
    if (code.size() < 2 && !hostfw::EmptyString(code) && code[0] >= 'A' && code[0] <= 'Z')
        return "0" + code;
    return code;
}

// stCDFILIAL is assigned only after every check has passed, so a refused code, or an empty one
// that is let through, leaves the previous value in place.
void TfrmCaleComp::Vd_CdFilial(bool emptyIsError)
{
    validating(medCdFilial, [&] {
        if (hostfw::EmptyString(textOf(medCdFilial))) {
            if (emptyIsError)
                refuse(medCdFilial, msgPadrao.Msg("Fili_Empty"));
            return;
        }
        // The width comes from the field's declared size, so it does not depend on a row being
        // current.
        const int width = qryFilial.fieldByName("CDFILIAL").size();
        medCdFilial->setText(QString::fromStdString(hostfw::Ajusta(textOf(medCdFilial), width)));
        qryFilial.close();
        qryFilial.paramByName("P_CDFILIAL").setAsString(textOf(medCdFilial));
        qryFilial.paramByName("P_TCDFILIAL").setAsString(" ");
        qryFilial.open();
        if (qryFilial.isEmpty())
            refuse(medCdFilial, msgPadrao.Msg("FILI_INV"));
        // The branch exists but is flagged 'S' in IDCNTRRESC, which bars it here with its own
        // message.
        if (qryFilial.fieldByName("IDCNTRRESC").asString() == "S")
            refuse(medCdFilial, msgPadrao.Msg("CONT_RESC"));
        edtNmFilial->setText(
            QString::fromStdString(qryFilial.fieldByName("NMFILIAL").asString()));
        stCDFILIAL = qryFilial.fieldByName("CDFILIAL").asString();
    });
}

void TfrmCaleComp::Vd_CdPeriodicidade(bool emptyIsError)
{
    validating(medCdPeriodicidade, [&] {
        if (hostfw::EmptyString(textOf(medCdPeriodicidade))) {
            if (emptyIsError)
                refuse(medCdPeriodicidade, msgPadrao.Msg("PERI_EMPTY"));
            return;
        }
        const int width = qryPeri.fieldByName("CDPERIENTR").size();
        const std::string code = AjustaPeri(hostfw::Ajusta(textOf(medCdPeriodicidade), width));
        medCdPeriodicidade->setText(QString::fromStdString(code));
        qryPeri.close();
        // Read back from the edit, so the code searched is exactly the one shown.
        qryPeri.paramByName("P_CDPERIENTR").setAsString(textOf(medCdPeriodicidade));
        qryPeri.paramByName("P_TCDPERIENTR").setAsString(" ");
        qryPeri.open();
        if (qryPeri.isEmpty())
            refuse(medCdPeriodicidade, msgPadrao.Msg("PERI_INV"));
        edtNmServico->setText(
            QString::fromStdString(qryPeri.fieldByName("NMPERIENTR").asString()));
        qryDiasEntr.close();
        qryDiasEntr.paramByName("P_CDPERIENTR").setAsString(textOf(medCdPeriodicidade));
        qryDiasEntr.open();
        // A known periodicity is still refused when DIASENTR has no row for it; stCDPERIENTR and
        // stIDDIANUTIL then keep their former values.
        if (qryDiasEntr.isEmpty())
            refuse(medCdPeriodicidade, msgPadrao.Msg("DiaEnt_N_Cad"));
        stCDPERIENTR = qryPeri.fieldByName("CDPERIENTR").asString();
        stIDDIANUTIL = qryPeri.fieldByName("IDDIANUTIL").asString();
    });
}

void TfrmCaleComp::Vd_Year()
{
    validating(speYear, [&] {
        if (speYear->text().isEmpty())
            refuse(speYear, msgPadrao.Msg("ANO_DEVE"));
        const int year = speYear->value();
        // The spin buttons can step past these limits: 0 and 10000 are both refused.
        if (year < 1 || year > 9999)
            refuse(speYear, msgPadrao.Msg("ANO_INV"));
    });
}

void TfrmCaleComp::panRestIngeExit()
{
    // In this mode the branch is locked instead of validated; the periodicity and year are checked
    // either way.
    if (boConsulta) {
        medCdFilial->setEnabled(false);
        btpFilial->setEnabled(false);
        lblFilial->setEnabled(false);
    } else {
        Vd_CdFilial(true);
    }
    // These throw on refusal, so AtualizaQry is reached only with an accepted header.
    Vd_CdPeriodicidade(true);
    Vd_Year();
    AtualizaQry();
}

void TfrmCaleComp::AtualizaQry()
{
    reload();
    Habilitar(true);
}
