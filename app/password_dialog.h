#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmPass;
}

namespace vantel {

// Asks a profile's password; the text is cleared every time the dialog comes up.
class TfrmPass : public QDialog {
    Q_OBJECT

public:
    explicit TfrmPass(QWidget* parent = nullptr);
    ~TfrmPass() override;

    void SetProfileName(const QString& text);
    QString GetPassword() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void edtPasswordChange();

    std::unique_ptr<Ui::TfrmPass> ui;
};

}  // namespace vantel
