/*
 * Sets the SQL text and the field lists of the datasets behind the export screen. Nothing is
 * opened here: the code that opens a query fills its parameters first, as sbtFilialDestClick does
 * for the destinations. The fields also carry the captions and widths for display.
 */
#include "export/tfrm_export_cale_comp.h"

using hostfw::FieldType;
using hostfw::makeField;

void TfrmExportCaleComp::buildDataAccess()
{
    // A P_TCDFILIAL of 'T' lifts the filter and returns every branch; with another value only the
    // branch in P_CDFILIAL matches.
    qryFilial.setSql({"SELECT", "   CDFILIAL,", "   NMFILIAL", "FROM", "   FILIAL", "WHERE",
                      "   (CDFILIAL = :P_CDFILIAL OR :P_TCDFILIAL = 'T')", "ORDER BY",
                      "   CDFILIAL"});
    qryFilial.addField(makeField("CDFILIAL", FieldType::String, 4, "Código", 8));
    qryFilial.addField(makeField("NMFILIAL", FieldType::String, 30, "Nome"));

    cdsCaleComp.addField(makeField("CDFILIAL", FieldType::String, 4, "Código", 8));
    cdsCaleComp.addField(makeField("NMFILIAL", FieldType::String, 30, "Nome"));

    cdsVerifica.addField(makeField("CDFILIAL", FieldType::String, 4, "Código"));

    // Leaves out the origin branch. With IDRESTRFILIOPER at 'N' all others qualify; otherwise a
    // branch needs a FILIOPER row for the operator. PARAMGERAL is joined without a condition, so
    // each row in it would repeat the whole list.
    qryFilialDest.setSql(
        {"SELECT", "   FILIAL.CDFILIAL,", "   FILIAL.NMFILIAL", "FROM", "   FILIAL,",
         "   PARAMGERAL P", "WHERE (FILIAL.CDFILIAL <> :P_CDFILIAL)",
         "  AND ((P.IDRESTRFILIOPER = 'N') OR (EXISTS (SELECT 1 ",
         "                                               FROM FILIOPER F",
         "                                              WHERE F.CDFILIAL   = FILIAL.CDFILIAL",
         "                                                AND F.CDOPERADOR = :P_CDOPERADOR)))",
         "ORDER BY", "   FILIAL.CDFILIAL"});
    qryFilialDest.addField(makeField("CDFILIAL", FieldType::String, 4, "Código", 8));
    qryFilialDest.addField(makeField("NMFILIAL", FieldType::String, 30, "Nome", 50));

    qryPeriEntr.setSql({"SELECT", "   CDPERIENTR,", "   NMPERIENTR,", "   IDTIPODIA", "FROM",
                        "   PERIENTR", "ORDER BY", "   CDPERIENTR"});
    qryPeriEntr.addField(makeField("CDPERIENTR", FieldType::String, 2, "Código"));
    qryPeriEntr.addField(makeField("NMPERIENTR", FieldType::String, 40, "Nome"));
    hostfw::Field& tipoDia =
        qryPeriEntr.addField(makeField("IDTIPODIA", FieldType::String, 1, "Tipo de Dia", 0, false));
    tipoDia.onGetText = [this](const hostfw::Field& f) { return qryPeriEntrIDTIPODIAGetText(f); };
}
