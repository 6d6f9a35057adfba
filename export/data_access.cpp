#include "export/tfrm_export_cale_comp.h"

using hostfw::FieldDef;
using hostfw::FieldType;

namespace {

FieldDef field(const char* name, FieldType type, int size, const char* label = "",
               int width = 0, bool visible = true)
{
    FieldDef def = hostfw::makeField(name, type, size);
    def.displayLabel = label;
    def.displayWidth = width;
    def.visible = visible;
    return def;
}

} // namespace

void TfrmExportCaleComp::buildDataAccess()
{
    qryFilial.setSql({"SELECT", "   CDFILIAL,", "   NMFILIAL", "FROM", "   FILIAL", "WHERE",
                      "   (CDFILIAL = :P_CDFILIAL OR :P_TCDFILIAL = 'T')", "ORDER BY",
                      "   CDFILIAL"});
    qryFilial.addField(field("CDFILIAL", FieldType::String, 4, "Código", 8));
    qryFilial.addField(field("NMFILIAL", FieldType::String, 30, "Nome"));

    cdsCaleComp.addField(field("CDFILIAL", FieldType::String, 4, "Código", 8));
    cdsCaleComp.addField(field("NMFILIAL", FieldType::String, 30, "Nome"));

    cdsVerifica.addField(field("CDFILIAL", FieldType::String, 4, "Código"));

    qryFilialDest.setSql(
        {"SELECT", "   FILIAL.CDFILIAL,", "   FILIAL.NMFILIAL", "FROM", "   FILIAL,",
         "   PARAMGERAL P", "WHERE (FILIAL.CDFILIAL <> :P_CDFILIAL)",
         "  AND ((P.IDRESTRFILIOPER = 'N') OR (EXISTS (SELECT 1 ",
         "                                               FROM FILIOPER F",
         "                                              WHERE F.CDFILIAL   = FILIAL.CDFILIAL",
         "                                                AND F.CDOPERADOR = :P_CDOPERADOR)))",
         "ORDER BY", "   FILIAL.CDFILIAL"});
    qryFilialDest.addField(field("CDFILIAL", FieldType::String, 4, "Código", 8));
    qryFilialDest.addField(field("NMFILIAL", FieldType::String, 30, "Nome", 50));

    qryPeriEntr.setSql({"SELECT", "   CDPERIENTR,", "   NMPERIENTR,", "   IDTIPODIA", "FROM",
                        "   PERIENTR", "ORDER BY", "   CDPERIENTR"});
    qryPeriEntr.addField(field("CDPERIENTR", FieldType::String, 2, "Código"));
    qryPeriEntr.addField(field("NMPERIENTR", FieldType::String, 40, "Nome"));
    hostfw::Field& tipoDia =
        qryPeriEntr.addField(field("IDTIPODIA", FieldType::String, 1, "Tipo de Dia", 0, false));
    tipoDia.onGetText = [this](const hostfw::Field& f) { return qryPeriEntrIDTIPODIAGetText(f); };
}
