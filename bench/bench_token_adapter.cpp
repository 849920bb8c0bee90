// Time per speech-service reply of the paired token adapter as a lesson grows: after 10 minutes
// and after an hour of synthetic speech, and with each side's final text near its 524,288-byte
// limit. Replies are of realistic size: a few final words, the words still being recognised as
// provisional tokens, and each sentence's translation after its last word.

#include "captions/CaptionFrames.h"
#include "captions/CaptionReplies.h"

#include "captions/SonioxPairedTokenAdapter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

constexpr double replyEveryMs = 240;
constexpr double recognitionDelayMs = 1000;
constexpr double wordMs = 400;
constexpr double speakingMs = 8000;
constexpr double pauseMs = 1500;

const char *const vocabulary[] = {
    "the",  "lesson", "today", "covers", "cells", "and",     "energy", "which",  "plants",
    "use",  "to",     "grow",  "when",   "light", "reaches", "their",  "leaves", "we",
    "will", "see",    "how",   "water",  "moves", "through", "roots"};
const char16_t hanCharacters[] = u"今天我们学习细胞和能量植物利用光生长叶子水分通过根部移动看";

struct Word
{
    QString text;
    double start = 0;
    double end = 0;
    bool endsSentence = false;
};

// A deterministic speaker: about 2.5 words a second for 8 seconds, then a pause of 1.5 seconds.
class Speech
{
public:
    const Word &word(size_t index)
    {
        while (words.size() <= index)
            addWord();
        return words[index];
    }
    bool speakingAt(double ms) const { return std::fmod(ms, speakingMs + pauseMs) < speakingMs; }

private:
    void addWord()
    {
        double start = nextStart;
        const double cycle = speakingMs + pauseMs;
        if (std::fmod(start, cycle) + wordMs > speakingMs)
            start = (std::floor(start / cycle) + 1) * cycle;
        const bool endsSentence = --wordsLeft == 0;
        QString text = QString::fromLatin1(vocabulary[random() % std::size(vocabulary)]);
        text = (words.empty() || words.back().endsSentence ? text.left(1).toUpper() + text.mid(1)
                                                           : text);
        words.push_back(
            {' ' + text + (endsSentence ? "." : ""), start, start + wordMs - 50, endsSentence});
        if (endsSentence)
            wordsLeft = 8 + int(random() % 9);
        nextStart = start + wordMs;
    }

    quint32 random()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

    std::vector<Word> words;
    double nextStart = 0;
    int wordsLeft = 12;
    quint32 state = 7;
};

QString translationOf(int length)
{
    static quint32 state = 11;
    QString text;
    for (int i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        text += QChar(hanCharacters[(state >> 8) % (std::size(hanCharacters) - 1)]);
    }
    return text + QStringLiteral("。");
}

QJsonObject sourceToken(const Word &word, bool isFinal)
{
    return Tok(word.text, isFinal)
        .original()
        .language(QStringLiteral("en"))
        .at(word.start, word.end)
        .object;
}

// Builds the reply stream and feeds it, with the audio frames, to one adapter.
class Lesson
{
public:
    explicit Lesson(SonioxTokenAdapter::EmissionPass pass)
        : adapter(
              captionRequest(), testConnectionID(), [this] { return Date{nowMs / 1000}; }, {}, pass)
    { }

    SonioxPairedTokenAdapter adapter;
    double audioMs() const { return nowMs; }

    // Runs until the audio reaches `untilMs`; returns the mean time of the replies in the last
    // minute, in milliseconds.
    double speakUntil(double untilMs)
    {
        double total = 0;
        int timed = 0;
        while (nowMs < untilMs) {
            for (int frame = 0; frame < int(replyEveryMs / 20); ++frame) {
                const AudioPCMFrame pcm = speech.speakingAt(nowMs)
                                              ? levelFrame(sequence, 0.01, 0.025)
                                              : silentFrame(sequence);
                ++sequence;
                nowMs += 20;
                adapter.validator().observeAudio(pcm);
            }
            const QByteArray data = nextReply();
            const auto started = std::chrono::steady_clock::now();
            adapter.consume(data);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - started;
            if (nowMs > untilMs - 60000) {
                total += took.count();
                ++timed;
            }
        }
        return total / std::max(1, timed);
    }

    // Final text of whole sentences with their translations, in large replies, until each side
    // holds about `bytes`.
    void fillTo(qint64 bytes)
    {
        while (sourceBytes < bytes || translationBytes < bytes) {
            QJsonArray tokens;
            qsizetype size = 0;
            while (size < 30000 && (sourceBytes < bytes || translationBytes < bytes)) {
                bool sentenceEnded = sourceBytes >= bytes;
                while (sourceBytes < bytes && !sentenceEnded) {
                    const Word &word = bulk.word(bulkWords++);
                    tokens.append(Tok(word.text).original().object);
                    sourceBytes += word.text.toUtf8().size();
                    size += 60;
                    sentenceEnded = word.endsSentence;
                }
                if (translationBytes < bytes) {
                    const QString translation = translationOf(18);
                    tokens.append(Tok(translation).translated().object);
                    translationBytes += translation.toUtf8().size();
                    size += 90;
                }
            }
            adapter.consume(StrictJson::write(QJsonObject{{QStringLiteral("tokens"), tokens}}));
        }
    }

    qint64 sourceBytes = 0;
    qint64 translationBytes = 0;

private:
    QByteArray nextReply()
    {
        QJsonArray tokens;
        const double finalBefore = nowMs - recognitionDelayMs;
        while (speech.word(finalWords).end <= finalBefore) {
            const Word &word = speech.word(finalWords++);
            tokens.append(sourceToken(word, true));
            sourceBytes += word.text.toUtf8().size();
            if (word.endsSentence) {
                tokens.append(Tok(QStringLiteral("<end>")).object);
                // The translation follows its sentence, in a few pieces.
                const QString translation = translationOf(12 + int(finalWords % 10));
                for (qsizetype at = 0; at < translation.size(); at += 5) {
                    tokens.append(Tok(translation.mid(at, 5)).translated().object);
                    translationBytes += translation.mid(at, 5).toUtf8().size();
                }
            }
        }
        for (size_t index = finalWords; speech.word(index).start < nowMs; ++index)
            tokens.append(sourceToken(speech.word(index), false));
        return StrictJson::write(QJsonObject{{QStringLiteral("tokens"), tokens}});
    }

    Speech speech;
    size_t finalWords = 0;
    // Untimed text of an earlier stretch, for filling a lesson up quickly.
    Speech bulk;
    size_t bulkWords = 0;
    quint64 sequence = 0;
    double nowMs = 0;
};

void print(const char *label, double msPerReply, const Lesson &lesson)
{
    std::printf("%-44s %9.3f ms per reply   (final text: source %7lld bytes, translation %7lld "
                "bytes, %zu pairs)\n",
                label, msPerReply, static_cast<long long>(lesson.sourceBytes),
                static_cast<long long>(lesson.translationBytes), lesson.adapter.pairs().size());
    std::fflush(stdout);
}

} // namespace

int main()
{
    using Pass = SonioxTokenAdapter::EmissionPass;
    Lesson lesson(Pass::incremental);
    print("after 10 minutes of speech", lesson.speakUntil(10 * 60 * 1000), lesson);
    print("after 1 hour of speech", lesson.speakUntil(60 * 60 * 1000), lesson);
    lesson.fillTo(524288 - 16384);
    print("at the content limit", lesson.speakUntil(lesson.audioMs() + 120 * 1000), lesson);

    // The straightforward pass re-segments every bucket's whole text on every reply.
    Lesson reference(Pass::straightforward);
    print("straightforward pass, after 10 minutes", reference.speakUntil(10 * 60 * 1000),
          reference);
    reference.fillTo(524288 - 16384);
    print("straightforward pass, at the content limit",
          reference.speakUntil(reference.audioMs() + 10 * 1000), reference);
    return 0;
}
