#pragma once

// The transfer windows, built in code and kept thin: each shows its logic's view and hands
// the buttons to it. Children carry their outlets' names; tables name their columns
// "fileName" and "fileKind".

#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "FrontUI/transfer/windows/unfinished_work.h"

#include <QDialog>
#include <QWidget>

class QTableWidget;
class QTimer;

namespace velmora::transfer_windows {

// A plain white panel.
class IndicatorView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The pictures of source and destination, placed by their offsets, with files flying from
// one to the other while the run goes on, and the percentage of a conversion.
class TransferAnimationView : public QWidget {
public:
    explicit TransferAnimationView(QWidget* parent = nullptr);
    void setInputs(const TransferWindowView& view);
    int frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransferWindowView inputs_;
    QTimer* timer_;
    int frame_ = 0;
};

// "TransferAndConvertWndCtl": "animView_", "progress_", "statusText_", "unplugText_",
// "btnPause_", "btnCancel_".
class TransferAndConvertWindow : public QWidget {
public:
    explicit TransferAndConvertWindow(TransferAndConvertWndCtl& ctl, QWidget* parent = nullptr);
    void refresh();

private:
    TransferAndConvertWndCtl& ctl_;
};

// Fills the table with the rows, each cell the row's value for its column's identifier.
void fillTable(QTableWidget* table, const QVariantList& rows);
// The table of file names and kinds, and with the failure reasons when asked.
QTableWidget* makeFileTable(QWidget* parent, const QString& name, const QRectF& frame,
                            bool withReason = false);

// "TransferFailedClueOnWnd": "textField_", "tableView_", "btnOK_".
QDialog* buildTransferFailedWindow(const TransferFailedClueOnWnd& logic, QWidget* parent);
// Shows the failed files modally with the window above.
void presentTransferFailedWindow(TransferFailedClueOnWnd& logic);

// "IncompleteTransfer": "imageView_", "directImage_", "titleField_", "textField_",
// "deviceLoseText_", "tableView_", "btnStart_", "btnCancel_".
class IncompleteTransferWindow : public QWidget {
public:
    explicit IncompleteTransferWindow(TransferNotCompletedWinCrl& ctl, QWidget* parent = nullptr);
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TransferNotCompletedWinCrl& ctl_;
    double scale_ = 1;
};

// "ConvertOverWaitForTransfer": "imageView_", "directImage_", "titleField_", "textField_",
// "littleTextField_", "tableView_", "btnGiveUp_", "btnAddToiTunes_".
class WaitForTransferWindow : public QWidget {
public:
    explicit WaitForTransferWindow(ConvertOverWaitForTransfer& ctl, QWidget* parent = nullptr);
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ConvertOverWaitForTransfer& ctl_;
};

} // namespace velmora::transfer_windows
