#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmAbout;
}

namespace vantel {

// The About box: product, version, copyright and comment of the given executable, read once when
// the box is created.
class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    // Production passes QCoreApplication::applicationFilePath().
    explicit TfrmAbout(const QString& executablePath, QWidget* parent = nullptr);
    ~TfrmAbout() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const QString& executablePath);

    std::unique_ptr<Ui::TfrmAbout> ui;
};

}  // namespace vantel
