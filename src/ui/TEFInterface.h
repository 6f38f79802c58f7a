#pragma once

// The TEF handler's side on the screen: message boxes, questions, menus and typed fields
// through the dialogs service, the operator's input blocked while the TEF client works, and
// pending window messages processed between the steps of a wait so the screen repaints.

#include "tef/ModuleTEF.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

// The menu a TEF provider offers: one line per option, OK takes the selected one.
class TFormTEFMenu : public QDialog {
public:
    TFormTEFMenu(const std::string& Title, const std::vector<std::string>& Options,
                 QWidget* parent = nullptr);

    QListWidget* lbOpcoes;
    QPushButton* btOK;
    QPushButton* btCancelar;
};

class TInputBlocker;

class TQtTEFInterface : public THandleTEFInterface {
public:
    TQtTEFInterface();
    ~TQtTEFInterface() override;

    void Sleep(int Milisegundos) override;
    void ProcessarMensagens() override;
    bool BloquearEntrada(bool Bloqueia) override;
    void RemoverMensagensTeclado() override;
    void TrazerAplicacaoParaFrente() override;

    void Busy(bool Working) override;
    void MessageBox(const std::string& Text) override;
    bool Question(const std::string& Text) override;
    int Menu(const std::string& Title, const std::vector<std::string>& Options) override;
    bool Field(const std::string& Prompt, int MinLength, int MaxLength,
               std::string& Answer) override;

    bool InputBlocked() const;

private:
    std::unique_ptr<TInputBlocker> blocker_;
};
