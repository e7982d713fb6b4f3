#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmAbout;
}

namespace vantel {

// The About box: product, version, copyright and comment of the given executable, read once when
// the box is created, and where the installation keeps its settings and database.
class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    struct FilePlaces {
        QString settingsFile;
        QString databaseFile;
    };

    // Production passes QCoreApplication::applicationFilePath(). Without places the box shows
    // the version information only.
    explicit TfrmAbout(const QString& executablePath, const FilePlaces& places = {},
                       QWidget* parent = nullptr);
    ~TfrmAbout() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const QString& executablePath);
    void ShowFilePlaces(const FilePlaces& places);

    std::unique_ptr<Ui::TfrmAbout> ui;
};

}  // namespace vantel
