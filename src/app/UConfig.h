#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// The settings dialog: fields only; the main window fills and reads them.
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
};
