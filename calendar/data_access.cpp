#include "calendar/tfrm_cale_comp.h"

using hostfw::FieldDef;
using hostfw::FieldType;

namespace {

FieldDef field(const char* name, FieldType type, int size, const char* label = "",
               int width = 0, bool visible = true)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    def.displayLabel = label;
    def.displayWidth = width;
    def.visible = visible;
    return def;
}

} // namespace

void TfrmCaleComp::buildDataAccess()
{
    cdsCaleComp.addField(field("CDFILIAL", FieldType::String, 4));
    cdsCaleComp.addField(field("CDPERIENTR", FieldType::String, 2));
    cdsCaleComp.addField(field("DTENTREGA", FieldType::DateTime, 0));
    cdsCaleComp.addField(field("DTANTPROXENT", FieldType::DateTime, 0));

    qryFilial.setSql({"SELECT", "   CDFILIAL,", "   NMFILIAL,", "   IDCNTRRESC", "FROM",
                      "   FILIAL", "WHERE",
                      "   ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", "ORDER BY",
                      "   CDFILIAL"});
    qryFilial.addField(field("CDFILIAL", FieldType::String, 4, "Código", 8));
    qryFilial.addField(field("NMFILIAL", FieldType::String, 30, "Nome"));
    qryFilial.addField(field("IDCNTRRESC", FieldType::String, 1, "", 0, false));

    qryPeri.setSql({"SELECT", "   CDPERIENTR,", "   NMPERIENTR,", "   IDDIANUTIL,",
                    "   IDTIPODIA", "FROM", "   PERIENTR", "WHERE",
                    "  ( (CDPERIENTR = :P_CDPERIENTR) OR (:P_TCDPERIENTR = 'T'))",
                    "ORDER BY", "   CDPERIENTR"});
    qryPeri.addField(field("CDPERIENTR", FieldType::String, 2, "Código"));
    qryPeri.addField(field("NMPERIENTR", FieldType::String, 40, "Nome"));
    qryPeri.addField(field("IDDIANUTIL", FieldType::String, 1, "", 0, false));
    hostfw::Field& tipoDia =
        qryPeri.addField(field("IDTIPODIA", FieldType::String, 1, "Tipo de Dia"));
    tipoDia.onGetText = [this](const hostfw::Field& f) { return qryPeriIDTIPODIAGetText(f); };

    qryDiasEntr.setSql({"SELECT ", "   CDPERIENTR", "FROM   ", "   DIASENTR", "WHERE",
                        "   (CDPERIENTR = :P_CDPERIENTR)"});
    qryDiasEntr.addField(field("CDPERIENTR", FieldType::String, 2));

    qryVerificaDiaUtil.setSql({"SELECT", "   DTFERICOMP", "FROM", "   FERICOMP", "WHERE",
                               "   CDFILIAL   = :P_CDFILIAL AND", "   DTFERICOMP = :P_DATA"});
    qryVerificaDiaUtil.paramByName("P_DATA").setType(FieldType::Date);
    qryVerificaDiaUtil.addField(field("DTFERICOMP", FieldType::DateTime, 0));

    netCaleComp.objectName = "Cmp01100.rdmCaleComp";
    netCaleComp.throwException = false;
    netCaleComp.beforeConnect = [this](hostfw::TNetConnection&) { netCaleCompBeforeConnect(); };
}
