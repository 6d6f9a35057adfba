/*
 * Gives the screen's data sets their fields and its queries their SQL. The two lookup queries work
 * in two ways: the search buttons open them for the whole list, and the header validations open
 * them for one typed code. The other two queries are only tested for being empty, to accept a
 * periodicity or refuse a holiday.
 */
#include "calendar/tfrm_cale_comp.h"

using hostfw::FieldType;
using hostfw::makeField;

void TfrmCaleComp::buildDataAccess()
{
    cdsCaleComp.addField(makeField("CDFILIAL", FieldType::String, 4));
    cdsCaleComp.addField(makeField("CDPERIENTR", FieldType::String, 2));
    cdsCaleComp.addField(makeField("DTENTREGA", FieldType::DateTime, 0));
    cdsCaleComp.addField(makeField("DTANTPROXENT", FieldType::DateTime, 0));

    // With P_TCDFILIAL = 'T' the code is ignored and every branch comes back; with " " only the
    // row equal to P_CDFILIAL does. qryPeri follows the same pattern.
    qryFilial.setSql({"SELECT", "   CDFILIAL,", "   NMFILIAL,", "   IDCNTRRESC", "FROM",
                      "   FILIAL", "WHERE",
                      "   ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", "ORDER BY",
                      "   CDFILIAL"});
    // The size 4 is also the width Vd_CdFilial passes to Ajusta for the typed code, so changing it
    // changes what is searched.
    qryFilial.addField(makeField("CDFILIAL", FieldType::String, 4, "Código", 8));
    qryFilial.addField(makeField("NMFILIAL", FieldType::String, 30, "Nome"));
    qryFilial.addField(makeField("IDCNTRRESC", FieldType::String, 1, "", 0, false));

    qryPeri.setSql({"SELECT", "   CDPERIENTR,", "   NMPERIENTR,", "   IDDIANUTIL,",
                    "   IDTIPODIA,", "   IDREGRAFERI", "FROM", "   PERIENTR", "WHERE",
                    "  ( (CDPERIENTR = :P_CDPERIENTR) OR (:P_TCDPERIENTR = 'T'))",
                    "ORDER BY", "   CDPERIENTR"});
    qryPeri.addField(makeField("CDPERIENTR", FieldType::String, 2, "Código"));
    qryPeri.addField(makeField("NMPERIENTR", FieldType::String, 40, "Nome"));
    qryPeri.addField(makeField("IDDIANUTIL", FieldType::String, 1, "", 0, false));
    hostfw::Field& tipoDia =
        qryPeri.addField(makeField("IDTIPODIA", FieldType::String, 1, "Tipo de Dia"));
    tipoDia.onGetText = [this](const hostfw::Field& f) { return qryPeriIDTIPODIAGetText(f); };
    qryPeri.addField(makeField("IDREGRAFERI", FieldType::String, 1, "", 0, false));

    qryDiasEntr.setSql({"SELECT ", "   CDPERIENTR", "FROM   ", "   DIASENTR", "WHERE",
                        "   (CDPERIENTR = :P_CDPERIENTR)"});
    qryDiasEntr.addField(makeField("CDPERIENTR", FieldType::String, 2));

    // A row comes back only when the day is a holiday of that branch, and cdsCaleCompBeforeInsert
    // then aborts the insert.
    qryVerificaDiaUtil.setSql({"SELECT", "   DTFERICOMP", "FROM", "   FERICOMP", "WHERE",
                               "   CDFILIAL   = :P_CDFILIAL AND", "   DTFERICOMP = :P_DATA"});
    qryVerificaDiaUtil.paramByName("P_DATA").setType(FieldType::Date);
    qryVerificaDiaUtil.addField(makeField("DTFERICOMP", FieldType::DateTime, 0));
}
