#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// The settings dialog: the main window fills and reads its fields. OK closes it only when the
// port reads as a whole number.
class TFormConfig : public QDialog {
public:
    explicit TFormConfig(QWidget* parent = nullptr);

    QLineEdit* eHost;
    QLineEdit* eHostDFe;
    QLineEdit* ePort;
    QLineEdit* ePrinter;
    QLineEdit* eClientePadrao;
    QComboBox* eTEF;
    QPushButton* btOK;
    QPushButton* btCancelar;

    void btOKClick();
};
