#pragma once
// The test class of slow and endless peers; declared here so that moc's output is built on its own.

#include <QObject>
#include <QTemporaryDir>

class TransferEdgesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void trickledAnswersEndByTheirDeadline_data();
    void trickledAnswersEndByTheirDeadline();
    void slowHonestAnswers_data();
    void slowHonestAnswers();
    void stallAfterAFastStartEndsAtTheTimeOut();
    void endlessAnswerStreamsToItsFileInBoundedMemory();
    void patchDownloadLeavesNothingBehind_data();
    void patchDownloadLeavesNothingBehind();

  private:
    QTemporaryDir folder_;
};
