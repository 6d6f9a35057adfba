/*
 * Answers the read calls for branches, their groupings and the periodicities, each as a packet of
 * typed fields and rows. Lists of branches are narrowed to the operator's rights inside the SQL,
 * where branchRightsCondition and bindBranchRights must be used together on one statement.
 * getFilialProc reads a single branch and refuses it instead of leaving it out. The field lists
 * stand in the order of the selected columns, so the two have to change together.
 */
#include "server/rules/branch_methods.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/packets.h"

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

hostfw::FieldDef markerField()
{
    // No table holds this column: the statements select a literal blank for it, ahead of the
    // others.
    hostfw::FieldDef def = textField("IDMARCADO", 1);
    def.fixedChar = true;
    def.readOnly = true;
    return def;
}

// Members of a grouping that the operator may use; rescinded ones left out on request.
MethodResult groupMembers(CallContext& ctx, CallArgs& args, bool activeOnly)
{
    // Runs before any read, so a call naming another operator gets no rows. The operator is
    // argument 1 here, but argument 0 in getFilial.
    requireSignedInOperator(ctx, args.text(1));
    // Adjusted but not checked for shape: a code that fits no grouping gives an empty packet, not
    // a refusal.
    const std::string group = hostfw::Ajusta(hostfw::trim(args.text(0)), 10);
    Params params;
    params.set("P_CDGRUPFILI", group);
    bindBranchRights(params, ctx);
    const auto rows = ctx.db.select(
        "SELECT ' ', F.CDFILIAL, G.CDGRUPFILI, F.NMFILIAL"
        " FROM FILIGRUPFILI G JOIN FILIAL F ON F.CDFILIAL = G.CDFILIAL"
        " WHERE G.CDGRUPFILI = :P_CDGRUPFILI AND "
            + branchRightsCondition(ctx, "F.CDFILIAL")
            + (activeOnly ? " AND F.IDCNTRRESC <> 'S'" : "") + " ORDER BY F.CDFILIAL",
        params);
    return typedPacket({markerField(), textField("CDFILIAL", 4), textField("CDGRUPFILI", 10),
                        textField("NMFILIAL", 30)},
                       rows);
}

} // namespace

MethodResult getAgruFili(CallContext& ctx, CallArgs&)
{
    // Not narrowed by rights: a grouping is listed even when the operator may use none of its
    // branches.
    const auto rows =
        ctx.db.select("SELECT CDGRUPFILI, NMGRUPFILI FROM GRUPFILI ORDER BY CDGRUPFILI");
    return typedPacket({textField("CDGRUPFILI", 10), textField("NMGRUPFILI", 40)}, rows);
}

MethodResult getFiliAgrupFili(CallContext& ctx, CallArgs& args)
{
    return groupMembers(ctx, args, false);
}

MethodResult getFiliAgrupFiliOper(CallContext& ctx, CallArgs& args)
{
    return groupMembers(ctx, args, true);
}

MethodResult getFilial(CallContext& ctx, CallArgs& args)
{
    requireSignedInOperator(ctx, args.text(0));
    Params params;
    bindBranchRights(params, ctx);
    // Rescinded branches are listed too, as the only condition is the operator's right.
    const auto rows = ctx.db.select("SELECT ' ', F.CDFILIAL, F.NMFILIAL FROM FILIAL F WHERE "
                                        + branchRightsCondition(ctx, "F.CDFILIAL")
                                        + " ORDER BY F.CDFILIAL",
                                    params);
    return typedPacket({markerField(), textField("CDFILIAL", 4), textField("NMFILIAL", 30)},
                       rows);
}

MethodResult getPeriEntr(CallContext& ctx, CallArgs&)
{
    const auto rows = ctx.db.select("SELECT CDPERIENTR, NMPERIENTR, IDTIPODIA, IDDIANUTIL,"
                                    " IDREGRAFERI FROM PERIENTR ORDER BY CDPERIENTR");
    return typedPacket({textField("CDPERIENTR", 2), textField("NMPERIENTR", 40),
                        textField("IDTIPODIA", 1), textField("IDDIANUTIL", 1),
                        textField("IDREGRAFERI", 1)},
                       rows);
}

MethodResult getFilialProc(CallContext& ctx, CallArgs& args)
{
    const std::string code = normalizeCode(args.text(0), 4, "filial");
    // Rights and the row from one snapshot, as every read of one branch.
    const Branch branch = *branchForReading(ctx, code, false);
    // Hands the adjusted code back in the argument. A refusal throws earlier and leaves the
    // argument as it came.
    args.setText(0, code);
    hostfw::DataPacket packet;
    // Built by hand because the row comes from a Branch and not from a select. The flag went
    // through a bool, so a stored value other than "S" comes out as "N".
    packet.fields = {textField("CDFILIAL", 4), textField("NMFILIAL", 30), dateField("DTPROC"),
                     textField("IDCNTRRESC", 1)};
    packet.rows.push_back({hostfw::Variant(branch.code), hostfw::Variant(branch.name),
                           hostfw::Variant(branch.processingDate),
                           hostfw::Variant(std::string(branch.rescinded ? "S" : "N"))});
    return packet;
}

} // namespace cmpserver::Internal
