/*
 * Fills msgPadrao with the texts the export screen shows, each stored as a key, a bar and the
 * wording. The screen asks for them by key through msgPadrao.Msg, and the same catalogue is handed
 * to the branch grouping selector and to dayTypeText, so a key may be in use outside this class.
 * Renaming one means changing its callers too.
 */
#include "export/tfrm_export_cale_comp.h"

// Neighbouring literals without a comma between them form one entry, so a comma lost or added
// merges or splits messages. The numbered places in the Prev_ texts are filled by PrevExporta in a
// fixed order: Prev_Cabec takes origin, first and last month, and Prev_Rodape takes seven counts.
// Changing a number there changes which value appears.
void TfrmExportCaleComp::buildMessages()
{
    // In the catalogue's stored order; "Export_Inf" keeps its closing line break.
    for (const char* entry : {
             "Filial|Filial",
             "FilOri_N_Inf|Filial de origem deve ser informada.",
             "Fil_N_Cad|Filial não cadastrada.",
             "AgrupFili_NCAD|Agrupamento não cadastrado.",
             "FilDest_N_Inf|Filial de destino deve ser informada.",
             "Fil_N_CalComp|Filial não possui calendário de compras.",
             "Per_N_Inf|Periodicidade deve ser informada.",
             "DiaEnt_N_Cad|Não há dias de entrega cadastrado para esta periodicidade.",
             "Per_N_Cad|Periodicidade não cadastrada.",
             "CalComp_N_Exis|Não há calendário de compras para os dados informados.",
             "tpSemana|Semana",
             "tpMes|Mês",
             "tpRecorrente|Recorrente - Semanal",
             "DATAINI_DEVE|Mês / ano inicial deve ser informado.",
             "DATAFIN_DEVE|Mês / ano final deve ser informado.",
             "mes/ano_me|Mês / ano inicial deve ser menor ou igual ao mês / ano final.",
             "exp_ok|A exportação foi realizada com sucesso.",
             "Valida|Validando dados no servidor...",
             "PERIODICIDADE|Periodicidade",
             "Peri_N_Inf|Periodicidade deve ser informada.",
             "Export_Inf|Este processo irá exportar o calendário para todas as filiais e "
             "periodicidades selecionadas. Deseja continuar?\r\n",
             "Sim|Sim",
             "Nao|Não",
             // The preview of the export.
             "Prev_Calc|Calculando a prévia da exportação...",
             "Prev_Titulo|Prévia da Exportação",
             "Prev_Cabec|Filial de origem %1, de %2 a %3. Confira o que a exportação fará em "
             "cada filial de destino e periodicidade; em destaque, as que perdem dias "
             "incluídos manualmente.",
             "Prev_Recusa|A exportação seria recusada por causa das filiais em destaque. "
             "Corrija as filiais de destino e exporte novamente.",
             "Prev_Rodape|Total: %1 filial(is) de destino, %2 dia(s) incluído(s), %3 "
             "excluído(s) (%4 manual(is)), %5 mantido(s); %6 filial(is) ignorada(s), %7 "
             "recusada(s).",
             "Prev_Continuar|Continuar",
             "Prev_Cancelar|Cancelar",
             "Prev_Fechar|Fechar",
             "Prev_Exporta|Exportar",
             "Prev_Ignora|Ignorada",
             "Prev_Recusada|Recusada",
         })
        msgPadrao.add(entry);
}
