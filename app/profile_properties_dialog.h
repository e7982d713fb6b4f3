#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class QKeyEvent;
class QLineEdit;

namespace Ui {
class TfrmProfileProp;
}

namespace vantel {

// Collects a new profile's name, sector, keys and password. The caller resets the fields
// before each use; the "original card id" box keeps its state from the previous use.
class TfrmProfileProp : public QDialog {
    Q_OBJECT

public:
    explicit TfrmProfileProp(QWidget* parent = nullptr);
    ~TfrmProfileProp() override;

    void ResetFields();
    // The caption of the profile the new one replaces.
    void SetProfileName(const QString& caption);

    std::uint64_t GetKeyA() const;
    std::uint64_t GetKeyB() const;
    QString ProfileCaption() const;
    std::uint8_t Sector() const;
    QString Password() const;
    bool UseOriginalId() const;
    bool MasterCardWanted() const;

    // The key a key field holds, first group most significant; empty positions read as 0.
    static std::uint64_t ReadKeyEdit(const QLineEdit& field);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormActivate();
    bool edtKeyAKeyPress(QLineEdit* field, QKeyEvent* event);
    void cbxUseOriginalIdClick();
    void actOkUpdate();
    void actOkExecute();

    std::unique_ptr<Ui::TfrmProfileProp> ui;
};

}  // namespace vantel
