#pragma once

#include "IpeTEFDClass.h"

#include <memory>
#include <string>
#include <vector>

// Texts kept in a response's lines in their escaped form: every byte of the Windows-1252
// text outside 32..126 written as "\x" and two hexadecimal digits, so that line breaks and
// accented letters survive the one-line-per-value exchange files.
std::string EscaparTEF(const std::string& Texto);
// The reverse: each "\x" and two hexadecimal digits become that Windows-1252 character
// again; text that was never escaped stays as it is.
std::string DesescaparTEF(const std::string& Texto);

// The same, giving the Windows-1252 bytes themselves.
std::string DesescaparBytesTEF(const std::string& Texto);

// Reads a response line of the fields the client-library providers (CliDTEF, CliSiTef,
// Banese and those built on it) share, with the rules they share: Valor holds the value as
// written in the file, Texto the same unescaped. False for a field that is not one of them,
// left to the provider's own rules.
bool LerCampoCliente(TIpeTEFDRespCampos& Campos, std::int16_t Identificacao, std::int16_t Sequencia,
                     TIpeInformacao& Valor, const std::string& Texto);

// Confirms the transactions of the backup files Arquivos left behind, each document once
// (Processados keeps those confirmed, each followed by '|'), deletes the files and, when
// there was any, tells the operator to print the last coupon again, with their NSUs.
void ConfirmarBackupsPorDocumento(TIpeTEFDClass& Provedor, const std::vector<std::string>& Arquivos,
                                  std::string& Processados);

// Begins an operation of a provider whose client answers fixed-format files: clears the
// exchange files (refusing while an answer is awaited), numbers the request with the next
// IDSeq and fills its header, identification, document and amount. Answers the time it
// began ("hhnnss").
std::string IniciarOperacaoArquivo(TIpeTEFDClass& Provedor, const std::string& Operacao,
                                   const std::string& DocumentoVinculado, double Valor,
                                   std::int32_t& IDSeq);

// Writes a text as one file in Windows-1252, replacing it.
void GravarTextoTEF(const std::string& NomeArquivo, const std::string& Texto);
// The lines of a Windows-1252 text file; empty when the file is missing.
std::vector<std::string> LerLinhasTEF(const std::string& NomeArquivo);
// Renames a file of the TEF settings; raises EIpeTEFDArquivo when it cannot.
void RenomearArquivoTEF(const std::string& De, const std::string& Para);

// Puts the approved payment of the provider's response into the pending list as Copia (a
// response of the provider's own class), after its backup copy, registers it in the ECF
// when the component does that by itself and finishes the coupon when nothing is left to
// pay. An approval of another amount than Valor is undone instead (see
// ValorAprovadoConfere). A payment that cannot be registered (the operator gives up after
// MsgErroECF, or an error passes through) cancels the pending transactions. Returns false
// when undone or given up.
bool RegistrarPagamentoPendente(TIpeTEFDClass& Provedor, std::unique_ptr<TIpeTEFDResp> Copia,
                                const std::string& IndiceFPG_ECF, double Valor,
                                const std::string& MsgErroECF);

// Prints receipt lines in one management report, settling the ECF first on a retry, and asks
// MsgErroECF again until printed or the operator gives up. Returns whether it printed.
bool ImprimirLinhasGerencial(TIpeTEFD& Dono, const std::vector<std::string>& Linhas,
                             const std::string& MsgErroECF,
                             const std::function<void()>& AntesDeImprimir = {},
                             const std::function<void()>& DepoisDeImprimir = {});

extern const char* const MsgImpressoraNaoResponde;

// After the component's EsperaResposta seconds of waiting (none when 0), asks the operator
// whether to keep waiting for the provider; true to go on. Limite moves on when they do.
bool ContinuarAguardando(TIpeTEFDClass& Provedor, TDateTime Inicio, TDateTime& Limite);
