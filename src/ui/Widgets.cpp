#include "ui/Widgets.h"

#include "ui/AutoSelect.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

// Every window uses this unit, so its edit habits come with it: installed when the
// application is made, or at once when the library is loaded into a running application.
Q_COREAPP_STARTUP_FUNCTION(InstallAutoSelect)

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Text(const QString& text) {
    return text.toStdString();
}

void ClearBox(QLineEdit& box) {
    box.setText(QString()); // unlike clear(), no undo step
}

QDate ToQDate(TDateTime value) {
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

TDateTime FromQDate(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

QHBoxLayout* ModalButtons(QDialog& dialog,
                          std::initializer_list<std::pair<QPushButton*, TModalResult>> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const auto& [button, result] : buttons) {
        row->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [&dialog, result] { CloseModal(dialog, result); });
    }
    return row;
}
