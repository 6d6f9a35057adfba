/*
 * Keeps a grouping code and its name in step across the code field, the lookup button and
 * cdsGrupFili. Typing runs medAgrupFilialChange, which drops whatever depended on the old code;
 * leaving the field runs Vd_AgrupFilial, which fetches the groupings and looks the code up. The
 * lookup button fetches through the same GetAgruFili before it opens and copies the picked row
 * afterwards. In both paths the code is written before the name, because a change of code clears
 * the name.
 */
#include "shared/branch_grouping_selector.h"

#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/messages.h"
#include "platform/core/session.h"
#include "platform/core/text.h"
#include "platform/net/net_connection.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/readable_ink.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/whole_text.h"
#include "platform/ui/code_lookup_row.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using hostfw::FocusTracker;
using hostfw::TBtnPesquisa;
using hostfw::TMaskEdit;
using hostfw::makeNameEdit;

namespace cmp {

namespace {

const int kCodeSize = 10; // CDGRUPFILI

hostfw::FieldDef field(const char* name, int size, const char* label = "", int width = 0,
                       bool visible = true)
{
    return hostfw::makeField(name, hostfw::FieldType::String, size, label, width, visible);
}

// Loads a packet into a data set; a call without data part leaves it open with no rows.
void load(hostfw::ClientDataSet& ds, const nlohmann::json& packet)
{
    // Emptying matters as much as loading: rows of an earlier fetch would otherwise pass for the
    // new answer.
    if (packet.is_null())
        ds.emptyDataSet();
    else
        ds.setData(packet);
}

} // namespace

BranchGroupingSelector::BranchGroupingSelector(Settings settings)
    : m_settings(std::move(settings))
{
    // Checked here because connection() dereferences the pointer without a test of its own.
    if (!m_settings.connection)
        throw std::invalid_argument("BranchGroupingSelector: no server connection");
    buildDataSets();
    buildControls();
}

BranchGroupingSelector::~BranchGroupingSelector() = default;

void BranchGroupingSelector::buildDataSets()
{
    cdsGrupFili.addField(field("CDGRUPFILI", kCodeSize, "Código", 12));
    cdsGrupFili.addField(field("NMGRUPFILI", 40, "Nome"));

    hostfw::FieldDef marker = field("IDMARCADO", 1);
    marker.fixedChar = true;
    marker.readOnly = true;
    cdsFiliAgrupFili.addField(marker);
    cdsFiliAgrupFili.addField(field("CDFILIAL", 4, "Código", m_settings.memberCodeWidth));
    cdsFiliAgrupFili.addField(field("CDGRUPFILI", kCodeSize, "", 0, false));
    cdsFiliAgrupFili.addField(field("NMFILIAL", 30, "Nome", 50));
}

void BranchGroupingSelector::buildControls()
{
    QGroupBox* box = m_settings.container;
    // Constructing the layout on the box installs it there, so the container must come without a
    // layout.
    auto* row = new QHBoxLayout(box);

    medAgrupFilial = new TMaskEdit(box);
    medAgrupFilial->setObjectName(QStringLiteral("medAgrupFilial"));
    medAgrupFilial->setEditMask(m_settings.editMask);
    medAgrupFilial->setMaxLength(kCodeSize);
    medAgrupFilial->setText(m_settings.initialText);
    // Room for eleven digits, one more than the ten the field accepts, plus 12 pixels.
    const int codeWidth = medAgrupFilial->fontMetrics().horizontalAdvance(QString(11, '0'));
    medAgrupFilial->setFixedWidth(codeWidth + 12);

    // Without a label text lblAgrupFilial stays null, so users of that pointer must test it.
    if (!m_settings.label.isEmpty()) {
        lblAgrupFilial = new QLabel(m_settings.label, box);
        lblAgrupFilial->setObjectName(QStringLiteral("lblAgrupFilial"));
        lblAgrupFilial->setBuddy(medAgrupFilial);
        row->addWidget(lblAgrupFilial);
    }
    row->addWidget(medAgrupFilial);

    btnAgrupFilial = new TBtnPesquisa(box);
    btnAgrupFilial->setObjectName(QStringLiteral("btnAgrupFilial"));
    btnAgrupFilial->setHint(QStringLiteral("Pesquisar"));
    btnAgrupFilial->setAssociate(medAgrupFilial);
    btnAgrupFilial->setTitle(QStringLiteral("Agrupamento de Filial"));
    // The lookup reads cdsGrupFili through this source, so the rows btnAgrupFilialBeforePesq
    // fetches are the ones offered.
    btnAgrupFilial->setDataSource(&dtsGrupFili);
    btnAgrupFilial->setEmptyError(QStringLiteral("Não há agrupamento cadastrado."));
    row->addWidget(btnAgrupFilial);

    edtAgrupFilial = makeNameEdit(QStringLiteral("edtAgrupFilial"), box);
    edtAgrupFilial->setMaxLength(40);
    row->addWidget(edtAgrupFilial, 1);
}

void BranchGroupingSelector::bind(FocusTracker& tracker, Handlers handlers)
{
    medAgrupFilial->onChange = std::move(handlers.medAgrupFilialChange);
    // An empty exit handler is not registered with the tracker, whereas the other three are
    // assigned even when empty.
    if (handlers.medAgrupFilialExit)
        tracker.onExit(medAgrupFilial, std::move(handlers.medAgrupFilialExit));
    btnAgrupFilial->onBeforePesq = std::move(handlers.btnAgrupFilialBeforePesq);
    btnAgrupFilial->onAfterPesq = std::move(handlers.btnAgrupFilialAfterPesq);
}

std::string BranchGroupingSelector::code() const
{
    return medAgrupFilial->text().toStdString();
}

bool BranchGroupingSelector::blank() const
{
    return hostfw::EmptyString(code());
}

hostfw::TNetConnection& BranchGroupingSelector::connection() const
{
    return *m_settings.connection;
}

void BranchGroupingSelector::medAgrupFilialChange()
{
    if (m_settings.emptyChosenBranches)
        m_settings.emptyChosenBranches();
    edtAgrupFilial->clear();
}

void BranchGroupingSelector::GetAgruFili()
{
    const nlohmann::json packet =
        hostfw::CheckResultServ(connection().call("GetAgruFili", {}), true, 0);
    load(cdsGrupFili, packet);
}

void BranchGroupingSelector::Vd_AgrupFilial()
{
    // The name needs no clearing here: once the handlers are bound, the change that blanked the
    // code has already cleared it.
    if (blank())
        return;
    try {
        {
            // The inner block ends the busy indicator before the lookup, so it is gone when a
            // not-found message appears.
            hostfw::BusyScope busy(6);
            GetAgruFili();
        }
        const int width = cdsGrupFili.fieldByName("CDGRUPFILI").size();
        const QString normal = QString::fromStdString(hostfw::Ajusta(code(), width));
        // Written only when different: setting the text counts as a change, which would empty the
        // chosen branches although the code is the same.
        if (normal != medAgrupFilial->text())
            medAgrupFilial->setText(normal);
        // code() is read again, so the search uses the adjusted text now in the field rather than
        // what was typed.
        if (!cdsGrupFili.locate("CDGRUPFILI", {hostfw::Variant(code())},
                                hostfw::ClientDataSet::loCaseInsensitive))
            hostfw::AbortWith(m_settings.catalogue->Msg("AgrupFili_NCAD"));
        // Comes after the write-back above, whose change handler would have wiped the name.
        edtAgrupFilial->setText(
            QString::fromStdString(cdsGrupFili.fieldByName("NMGRUPFILI").asString()));
    } catch (...) {
        // Reached by a failed fetch as well as by the abort for an unknown code; the rethrow
        // passes the original exception on unchanged.
        medAgrupFilial->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void BranchGroupingSelector::btnAgrupFilialBeforePesq()
{
    hostfw::BusyScope busy(6);
    GetAgruFili();
}

void BranchGroupingSelector::btnAgrupFilialAfterPesq()
{
    // The code goes first: its change handler clears the name, so the reverse order would leave
    // the name field empty.
    medAgrupFilial->setText(
        QString::fromStdString(cdsGrupFili.fieldByName("CDGRUPFILI").asString()));
    edtAgrupFilial->setText(
        QString::fromStdString(cdsGrupFili.fieldByName("NMGRUPFILI").asString()));
}

void BranchGroupingSelector::loadMembers()
{
    // A blank code is not filtered out here but sent as it stands; callers that want to avoid the
    // call test blank() first.
    const nlohmann::json packet = hostfw::CheckResultServ(
        connection().call(m_settings.memberMethod, {code(), hostfw::Operador()}), true, 0);
    load(cdsFiliAgrupFili, packet);
}

void BranchGroupingSelector::emptyMembers()
{
    cdsFiliAgrupFili.close();
    cdsFiliAgrupFili.createDataSet();
}

} // namespace cmp
