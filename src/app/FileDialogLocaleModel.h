#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

namespace tarvex {

// Qt's own file dialog writes the sizes and dates of its list in the system's locale (its file
// system model asks QLocale::system()), while its texts and file types follow the default locale,
// which is the interface language. Set between the dialog and that model, this one writes the
// sizes and dates in the default locale too. Everything else passes unchanged.
class FileDialogLocaleModel : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Sets a model of this kind into `dialog` (Qt's own dialog, not a native one, its default
    // suffix set), which owns it. The size and date columns widen to what the default locale
    // writes (Qt sizes them for English samples, and a longer text would be cut short), the type
    // column to the type of the files saved, and the dialog to show every column.
    static void install(QFileDialog &dialog);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tarvex
