/*
 * Tests the validator that checks service replies and gathers their text into source and
 * translation segments with lasting identities. Replies come in through consume, which turns a
 * failure into its name, while the Audio helper feeds in frames that open new source buckets at
 * pauses or after long speech. Both change the same validator, so the order of audio and replies
 * decides where a token lands. Refusals are checked by comparing snapshots taken before and after:
 * a refused reply must leave the state as it was.
 */
#include "CaptionFrames.h"
#include "CaptionReplies.h"
#include "ValidatorSnapshot.h"

#include "captions/SonioxFailure.h"
#include "captions/SonioxTokenAdapter.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <limits>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// "accepted", or the raw value of the failure.
QString outcome(const std::function<void()> &operation)
{
    try {
        operation();
        return QStringLiteral("accepted");
    } catch (const SonioxFailure &failure) {
        return failure.rawValue();
    }
}

QString consume(SonioxTokenAdapter &validator, const QByteArray &data)
{
    return outcome([&] { validator.consumeValidated(data); });
}

// The identities of the validator's segments, without the common part, in text order:
// "source/audio-0.0/utf8-0".
QStringList identities(const SonioxTokenAdapter &validator)
{
    const QString common = QStringLiteral("soniox/%1/%2/%3/")
                               .arg(testSessionID().toString(QUuid::WithoutBraces),
                                    testGenerationID().toString(QUuid::WithoutBraces),
                                    testConnectionID().toString(QUuid::WithoutBraces));
    QStringList result;
    // A wrong prefix is returned as the sole entry, so the failed comparison prints the offending
    // identity. The sort makes the result independent of the map's order but compares as text, so
    // "utf8-13" comes before "utf8-5".
    for (const QByteArray &identity : validator.emitted().keys()) {
        QString text = QString::fromUtf8(identity);
        if (!text.startsWith(common))
            return {QStringLiteral("unexpected identity ") + text};
        result.append(text.mid(common.size()));
    }
    result.sort();
    return result;
}

SonioxTokenAdapter makeValidator()
{
    return SonioxTokenAdapter(captionRequest(), testConnectionID());
}

// Builds a valid empty reply of exactly the given size by putting spaces before the closing brace,
// where JSON allows them. The opening part has 12 bytes, so 65536 takes 65523 spaces. Sizes below
// 13 cannot be met.
QByteArray sized(qsizetype bytes)
{
    QByteArray data = R"({"tokens":[])";
    data += QByteArray(bytes - data.size() - 1, ' ');
    return data + '}';
}

QList<Tok> repeatedTokens(qsizetype count, const QString &text)
{
    return QList<Tok>(count, Tok(text));
}

// Feeds frames to a validator as the connection does after sending them.
struct Audio
{
    SonioxTokenAdapter &validator;
    // Speech and silence share this counter, so frames stay numbered without gaps when a test
    // mixes the two.
    quint64 sequence = 0;

    void speech(int frames)
    {
        for (int i = 0; i < frames; ++i)
            validator.observeAudio(levelFrame(sequence++, 0.01, 0.025));
    }
    void silence(int frames)
    {
        for (int i = 0; i < frames; ++i)
            validator.observeAudio(silentFrame(sequence++));
    }
};

} // namespace

class SonioxTokenAdapterTest : public QObject
{
    Q_OBJECT

private slots:
    void judgesReplies_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("finished");

        // Short form for a row. The flag stays false unless the reply is expected to end the
        // stream.
        const auto row = [](const char *name, const QByteArray &data, const char *expected,
                            bool finished = false) {
            QTest::newRow(name) << data << QString::fromLatin1(expected) << finished;
        };
        // Shape of the reply.
        row("empty tokens", R"({"tokens":[]})", "accepted");
        row("unknown keys ignored", R"({"tokens":[],"final_audio_proc_ms":5})", "accepted");
        // Null is treated like a missing key, which is harmless for optional keys. For required
        // ones such as "tokens" or "text" it means a refusal, as rows below show.
        row("null counts as absent", R"({"tokens":[],"finished":null,"error_code":null})",
            "accepted");
        row("finished", R"({"tokens":[],"finished":true})", "accepted", true);
        row("finished false", R"({"tokens":[],"finished":false})", "accepted");
        row("finished without tokens", R"({"finished":true})", "malformedResponse");
        row("no tokens", R"({})", "malformedResponse");
        row("tokens null", R"({"tokens":null})", "malformedResponse");
        row("not JSON", "tokens", "malformedResponse");
        row("an array", "[]", "malformedResponse");
        row("tokens not an array", R"({"tokens":{}})", "malformedResponse");
        row("token not an object", R"({"tokens":["a"]})", "malformedResponse");
        row("finished as a string", R"({"tokens":[],"finished":"true"})", "malformedResponse");
        row("token without text", R"({"tokens":[{"is_final":true}]})", "malformedResponse");
        row("token without is_final", R"({"tokens":[{"text":"a"}]})", "malformedResponse");
        row("text null", R"({"tokens":[{"text":null,"is_final":true}]})", "malformedResponse");
        row("is_final as a number", R"({"tokens":[{"text":"a","is_final":1}]})",
            "malformedResponse");
        row("start_ms as a string", R"({"tokens":[{"text":"a","is_final":true,"start_ms":"5"}]})",
            "malformedResponse");
        row("start_ms null", R"({"tokens":[{"text":"a","is_final":true,"start_ms":null}]})",
            "accepted");
        // The validator does not look at the type of a speaker label, so a number passes here.
        row("speaker of any type", R"({"tokens":[{"text":"a","is_final":true,"speaker":5}]})",
            "accepted");

        // The service's errors, whatever else the reply holds.
        const QByteArray token = R"("tokens":[{"text":"a","is_final":true}])";
        // The error decides the outcome even though the token beside it is valid. The rows after
        // it show that an error reply needs no tokens at all.
        row("401 with tokens", "{\"error_code\":401," + token + "}", "authentication");
        row("402", R"({"error_code":402})", "providerLimit");
        row("429", R"({"error_code":429,"error_type":"rate_limited"})", "providerLimit");
        // Code 403 is split by its error type: an expired session is a session limit, anything
        // else, or no type at all, a provider limit. Code 413 is split in the same way by the
        // duration type.
        row("403 session expired",
            R"({"error_code":403,"error_type":"temp_api_key_session_expired"})", "sessionLimit");
        row("403 other", R"({"error_code":403,"error_type":"forbidden"})", "providerLimit");
        row("403 alone", R"({"error_code":403})", "providerLimit");
        row("413 duration", R"({"error_code":413,"error_type":"max_duration_reached"})",
            "sessionLimit");
        row("413 alone", R"({"error_code":413})", "providerLimit");
        row("500", R"({"error_code":500,"error_type":"internal"})", "providerFailure");
        // The code is judged by its numeric value, so 401.0 equals 401, while 401.5 is no code at
        // all.
        row("error code written as 401.0", R"({"error_code":401.0})", "authentication");
        row("fractional error code", R"({"error_code":401.5})", "malformedResponse");
        row("error code as a string", R"({"error_code":"401"})", "malformedResponse");
        row("error type alone", R"({"tokens":[],"error_type":"internal"})", "malformedResponse");
        // The token lacks "is_final". Decoding the reply comes before judging the error, so this
        // is malformed and not an authentication failure.
        row("error with an undecodable token", R"({"error_code":401,"tokens":[{"text":"a"}]})",
            "malformedResponse");

        // Sizes.
        row("65536 bytes", sized(65536), "accepted");
        row("65537 bytes", sized(65537), "messageLimit");
        row("2048 tokens", reply(repeatedTokens(2048, "a")), "accepted");
        // The result is malformedResponse and not messageLimit, so the number of tokens is a limit
        // of its own, apart from the size in bytes.
        row("2049 tokens", reply(repeatedTokens(2049, "a")), "malformedResponse");

        // Token rules.
        row("text of 4096 bytes", reply({Tok(QString(2048, QChar(0xE9)))}), "accepted");
        row("text of 4097 bytes", reply({Tok(QString(2048, QChar(0xE9)) + 'a')}),
            "malformedResponse");
        row("language of 16 bytes", reply({Tok("a").language(QString(16, 'x'))}), "accepted");
        row("language of 17 bytes", reply({Tok("a").language(QString(17, 'x'))}),
            "malformedResponse");
        // The limit of 18000000 ms is five hours. Times may be fractional, so half a millisecond
        // more is already refused.
        row("start at the limit", reply({Tok("a").with("start_ms", 18000000)}), "accepted");
        row("start past the limit", reply({Tok("a").with("start_ms", 18000000.5)}),
            "malformedResponse");
        row("negative start", reply({Tok("a").with("start_ms", -1)}), "malformedResponse");
        row("end before start", reply({Tok("a").at(500, 499)}), "malformedResponse");
        row("end equal to start", reply({Tok("a").at(500, 500)}), "accepted");
        // An end without a start is checked against the range alone, from 0 to the limit.
        row("end alone at 0", reply({Tok("a").with("end_ms", 0)}), "accepted");
        row("end alone at the limit", reply({Tok("a").with("end_ms", 18000000)}), "accepted");
        row("end alone below 0", reply({Tok("a").with("end_ms", -0.5)}), "malformedResponse");
        row("end past the limit", reply({Tok("a").at(0, 18000000.5)}), "malformedResponse");
        // Translated text has no place in the audio, so either time on it is refused, though the
        // same times are fine on original text.
        row("translation with a start", reply({Tok("a").translated().with("start_ms", 1)}),
            "malformedResponse");
        row("translation with an end", reply({Tok("a").translated().with("end_ms", 1)}),
            "malformedResponse");
        row("original with times", reply({Tok("a").original().at(1, 2)}), "accepted");
        row("status none", reply({Tok("a").status("none")}), "accepted");
        row("unknown status", reply({Tok("a").status("Translation")}), "malformedResponse");

        // Control markers and other angle-bracket texts.
        row("final end marker", reply({Tok("<end>")}), "accepted");
        // Control markers have to be final. The same text as a provisional token is refused, not
        // ignored.
        row("provisional end marker", reply({Tok("<end>", false)}), "malformedResponse");
        row("provisional fin marker", reply({Tok("<fin>", false)}), "malformedResponse");
        row("unknown marker", reply({Tok("<unk>")}), "malformedResponse");
        row("empty marker", reply({Tok("<>")}), "malformedResponse");
        // A text counts as a marker when the brackets enclose all of it. A single "<", or brackets
        // after other characters, is ordinary speech text.
        row("lone angle bracket", reply({Tok("<")}), "accepted");
        row("brackets inside text", reply({Tok("a<b>")}), "accepted");
        row("empty text", reply({Tok("")}), "accepted");
    }

    void judgesReplies()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QFETCH(bool, finished);
        SonioxTokenAdapter validator = makeValidator();
        const QString before = validatorSnapshot(validator);
        QCOMPARE(consume(validator, data), expected);
        QCOMPARE(validator.finished(), finished);
        // The state is compared after refusals alone, because an accepted reply may change it.
        if (expected != QStringLiteral("accepted"))
            QCOMPARE(validatorSnapshot(validator), before);
    }

    void checksItsRequest_data()
    {
        QTest::addColumn<qint64>("nextCursor");
        QTest::addColumn<qint64>("nextOrder");
        QTest::addColumn<double>("audioOffset");
        QTest::addColumn<bool>("accepted");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("start of a lesson") << qint64(0) << qint64(0) << 0.0 << true;
        QTest::newRow("later connection") << qint64(40) << qint64(7) << 61.5 << true;
        // Negative zero compares equal to zero and is therefore accepted.
        QTest::newRow("negative zero offset") << qint64(0) << qint64(0) << -0.0 << true;
        QTest::newRow("negative cursor") << qint64(-1) << qint64(0) << 0.0 << false;
        QTest::newRow("negative order") << qint64(0) << qint64(-1) << 0.0 << false;
        QTest::newRow("negative offset") << qint64(0) << qint64(0) << -0.5 << false;
        QTest::newRow("infinite offset") << qint64(0) << qint64(0) << infinity << false;
        // Comparisons with NaN are false, so a plain test for a value below zero would let this
        // offset through.
        QTest::newRow("offset not a number") << qint64(0) << qint64(0) << nan << false;
    }

    void checksItsRequest()
    {
        QFETCH(qint64, nextCursor);
        QFETCH(qint64, nextOrder);
        QFETCH(double, audioOffset);
        QFETCH(bool, accepted);
        // The constructor is outside the helper that catches failures, so it must not throw. An
        // invalid request shows when the first reply is consumed, even though that reply is valid.
        SonioxTokenAdapter validator(captionRequest(nextCursor, nextOrder, audioOffset),
                                     testConnectionID());
        QCOMPARE(consume(validator, reply({Tok("Hello")})),
                 accepted ? QStringLiteral("accepted") : QStringLiteral("malformedResponse"));
    }

    void refusesEverythingAfterTheFinalReply()
    {
        SonioxTokenAdapter validator = makeValidator();
        // The reply carries the finished flag along with one final and one provisional token.
        QCOMPARE(consume(validator, reply({Tok("Hi"), Tok(" there", false)}, true)),
                 QStringLiteral("accepted"));
        // The provisional tokens of the final reply are dropped.
        QCOMPARE(validator.source()[0].stable, QByteArray("Hi"));
        QCOMPARE(validator.source()[0].tail, QByteArray());
        QCOMPARE(identities(validator), QStringList{"source/audio-0.0/utf8-0"});
        // Even an empty reply is refused once the stream has finished. Audio is refused as well,
        // but with a failure of its own kind.
        QCOMPARE(consume(validator, reply({})), QStringLiteral("malformedResponse"));
        QCOMPARE(outcome([&] { validator.observeAudio(silentFrame(0)); }),
                 QStringLiteral("invalidPCM"));
        QVERIFY(validator.finished());
    }

    void holdsTheContentLimitOfEachSide_data()
    {
        QTest::addColumn<bool>("translation");
        QTest::newRow("source") << false;
        QTest::newRow("translation") << true;
    }

    void holdsTheContentLimitOfEachSide()
    {
        QFETCH(bool, translation);
        SonioxTokenAdapter validator = makeValidator();
        // The text is plain ASCII, so the number of characters is the number of bytes charged to
        // the side.
        const auto token = [&](qsizetype bytes, bool isFinal) {
            Tok made(QString(bytes, 'x'), isFinal);
            return translation ? made.translated() : made;
        };
        // 524278 bytes of final text, in replies of 15 tokens of up to 4000 bytes.
        qsizetype filled = 0;
        // The limit is 524288 bytes a side, and filling stops 10 short of it. It takes 131 tokens
        // of 4000 bytes and one of 278. Fifteen tokens make 60000 bytes of text, which keeps a
        // reply under 65536 bytes and a token under 4096.
        while (filled < 524278) {
            QList<Tok> tokens;
            for (int i = 0; i < 15 && filled < 524278; ++i) {
                const qsizetype bytes = std::min<qsizetype>(4000, 524278 - filled);
                tokens.append(token(bytes, true));
                filled += bytes;
            }
            QCOMPARE(consume(validator, reply(tokens)), QStringLiteral("accepted"));
        }
        // The other side has its own allowance.
        Tok other = Tok(QStringLiteral("y"));
        QCOMPARE(consume(validator, reply({translation ? other : other.translated()})),
                 QStringLiteral("accepted"));

        const QString full = validatorSnapshot(validator);
        // 524278 + 11 is one byte past the limit. Provisional and final text count alike, and the
        // next case shows that they are added up within a reply, 4 + 7.
        QCOMPARE(consume(validator, reply({token(11, false)})), QStringLiteral("contentLimit"));
        QCOMPARE(consume(validator, reply({token(11, true)})), QStringLiteral("contentLimit"));
        QCOMPARE(consume(validator, reply({token(4, true), token(7, false)})),
                 QStringLiteral("contentLimit"));
        QCOMPARE(validatorSnapshot(validator), full);
        // Ten provisional bytes reach the limit exactly. They can be followed by more text because
        // provisional text is replaced: the next reply keeps 4 final bytes with 6 provisional, and
        // the one after turns the last 6 final, 524278 + 4 + 6 = 524288.
        QCOMPARE(consume(validator, reply({token(10, false)})), QStringLiteral("accepted"));
        QCOMPARE(consume(validator, reply({token(4, true), token(6, false)})),
                 QStringLiteral("accepted"));
        QCOMPARE(consume(validator, reply({token(6, true)})), QStringLiteral("accepted"));
        const QString atLimit = validatorSnapshot(validator);
        // Now the whole allowance is final text, which no later reply replaces, so one more byte
        // of either kind is refused.
        QCOMPARE(consume(validator, reply({token(1, true)})), QStringLiteral("contentLimit"));
        QCOMPARE(consume(validator, reply({token(1, false)})), QStringLiteral("contentLimit"));
        QCOMPARE(validatorSnapshot(validator), atLimit);
    }

    void holdsTheIdentityLimit()
    {
        SonioxTokenAdapter validator = makeValidator();
        // Every "a! " is a sentence of its own, so a segment with its own identity.
        const auto sentences = [](int count) {
            QList<Tok> tokens;
            // A token holds up to 1365 sentences of 3 bytes, 4095 in all and just within the token
            // limit. For 16384 sentences that is 12 full tokens and one of 4 sentences.
            for (; count > 0; count -= 1365)
                tokens.append(Tok(QString("a! ").repeated(std::min(count, 1365))));
            return reply(tokens);
        };
        QCOMPARE(consume(validator, sentences(16384)), QStringLiteral("accepted"));
        QCOMPARE(consume(validator, sentences(16384)), QStringLiteral("accepted"));
        // The text so far is 98304 bytes, far from the content limit of a side, so the refusal
        // that follows is due to the number of identities.
        QCOMPARE(validator.emitted().size(), 32768);
        const QString before = validatorSnapshot(validator);
        QCOMPARE(consume(validator, sentences(1)), QStringLiteral("contentLimit"));
        QCOMPARE(validatorSnapshot(validator), before);
    }

    void namesSegmentsBySideBucketAndOffset()
    {
        SonioxTokenAdapter validator = makeValidator();
        QCOMPARE(consume(validator, reply({Tok("Hello there. "), Tok("How are", false),
                                           Tok("你好。").translated()})),
                 QStringLiteral("accepted"));
        // Source identities name the audio start of their bucket and the byte offset of the
        // segment in it. "Hello there. " has 13 bytes with its closing space, so the next sentence
        // begins at 13. Translations have no audio times and share one bucket, "confirmed".
        QCOMPARE(identities(validator),
                 (QStringList{"source/audio-0.0/utf8-0", "source/audio-0.0/utf8-13",
                              "translation/confirmed/utf8-0"}));
        // Finds a segment by the end of its identity. If there is none it returns an empty
        // segment, which makes the comparison fail.
        const auto segment = [&](const QString &suffix) {
            for (auto it = validator.emitted().begin(); it != validator.emitted().end(); ++it) {
                if (it.key().endsWith(suffix.toUtf8()))
                    return it.value();
            }
            return SonioxTokenAdapter::Segment{};
        };
        // The second field is the confirmed part: empty while the text is provisional, equal to
        // the text once it is final.
        QCOMPARE(segment("source/audio-0.0/utf8-13"), (SonioxTokenAdapter::Segment{"How are", ""}));
        QCOMPARE(segment("source/audio-0.0/utf8-0"),
                 (SonioxTokenAdapter::Segment{"Hello there. ", "Hello there. "}));

        // Provisional text is replaced by the next reply; the seam at a final sentence end stays.
        QCOMPARE(consume(validator, reply({Tok("How are you")})), QStringLiteral("accepted"));
        QCOMPARE(segment("source/audio-0.0/utf8-13"),
                 (SonioxTokenAdapter::Segment{"How are you", "How are you"}));
        // The cut after the first sentence is still the single one; replacing the provisional text
        // added no second cut at the same place.
        QCOMPARE(validator.source()[0].cuts.size(), size_t(1));
    }

    void endMarkerCutsTheTextWhereTheNextTokenBegins()
    {
        SonioxTokenAdapter validator = makeValidator();
        QCOMPARE(consume(validator, reply({Tok("so we"), Tok("<end>")})),
                 QStringLiteral("accepted"));
        QCOMPARE(validator.controlMarkers(), qint64(1));
        // The marker does not cut at once. It stays pending until further text comes, so no empty
        // segment is made at the end.
        QVERIFY(validator.source()[0].pendingEndpoint);
        QCOMPARE(consume(validator, reply({Tok(" begin")})), QStringLiteral("accepted"));
        // Cuts are kept by byte offset with their reason. "so we" has 5 bytes, so the cut lies at
        // 5, where " begin" starts.
        QCOMPARE(validator.source()[0].cuts.at(5), QStringLiteral("endpoint"));
        QCOMPARE(identities(validator),
                 (QStringList{"source/audio-0.0/utf8-0", "source/audio-0.0/utf8-5"}));

        // A marker before any text marks nothing.
        SonioxTokenAdapter fresh = makeValidator();
        QCOMPARE(consume(fresh, reply({Tok("<end>"), Tok("<fin>"), Tok("text")})),
                 QStringLiteral("accepted"));
        // Both markers are counted all the same, although there was no text for them to cut.
        QCOMPARE(fresh.controlMarkers(), qint64(2));
        QVERIFY(fresh.source()[0].cuts.empty());
    }

    void tokensFollowTheAudioSeams_data()
    {
        QTest::addColumn<bool>("continuation");
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("oldBucket");
        QTest::addColumn<QString>("newBucket");
        // After a continuation seam a word that goes on without a space ends in the old stretch.
        QTest::newRow("word continued") << true << "speak"
                                        << "ing now"
                                        << "speaking "
                                        << "now";
        QTest::newRow("word continued to the end") << true << "speak"
                                                   << "ing"
                                                   << "speaking"
                                                   << "";
        // A leading space shows that the earlier word was complete, so nothing goes back across
        // the seam.
        QTest::newRow("new word") << true << "speak"
                                  << " now"
                                  << "speak"
                                  << " now";
        // The old text ends in punctuation, so no word is left open, even though the token has no
        // leading space.
        QTest::newRow("after punctuation") << true << "speak."
                                           << "ing"
                                           << "speak."
                                           << "ing";
        // After a pause the speaker has begun anew, so a missing space does not join the token to
        // the earlier word.
        QTest::newRow("after a pause") << false << "speak"
                                       << "ing now"
                                       << "speak"
                                       << "ing now";
        // A combining mark forms one character with the old text's end, whatever the seam.
        QTest::newRow("combining mark") << false << "cafe"
                                        << "\u0301 ok"
                                        << "caf\u00E9"
                                        << " ok";
    }

    void tokensFollowTheAudioSeams()
    {
        QFETCH(bool, continuation);
        QFETCH(QString, earlier);
        QFETCH(QString, token);
        QFETCH(QString, oldBucket);
        QFETCH(QString, newBucket);
        SonioxTokenAdapter validator = makeValidator();
        Audio audio{validator};
        QCOMPARE(consume(validator, reply({Tok(earlier).at(100, 400)})),
                 QStringLiteral("accepted"));
        if (continuation) {
            // Frames last 20 ms, so 1000 frames of unbroken speech reach 20000 ms, where a
            // continuation seam is set. In the other case speech ends after 10 frames, at 200 ms,
            // and 70 silent frames follow to make it a pause.
            audio.speech(1000);
        } else {
            audio.speech(10);
            audio.silence(70);
        }
        QCOMPARE(validator.source().size(), size_t(2));
        const double seam = *validator.source()[1].anchor;
        QCOMPARE(seam, continuation ? 20000.0 : 200.0);
        QCOMPARE(validator.source()[0].closingReason,
                 continuation ? QStringLiteral("continuation") : QStringLiteral("speech-pause"));
        // The token starts after the seam, so its time alone would put all of it in the new
        // bucket. Any part found in the old one was moved there by its text.
        QCOMPARE(consume(validator, reply({Tok(token).at(seam + 10, seam + 300)})),
                 QStringLiteral("accepted"));
        // The stored text may hold the letter and its accent as two code points. Normalizing it
        // first lets it be compared with the single character in the row.
        QCOMPARE(QString::fromUtf8(validator.source()[0].stable)
                     .normalized(QString::NormalizationForm_C),
                 oldBucket);
        QCOMPARE(QString::fromUtf8(validator.source()[1].stable), newBucket);
    }

    void untimedTokensGoToTheFirstBucket()
    {
        SonioxTokenAdapter validator = makeValidator();
        Audio audio{validator};
        audio.speech(10);
        audio.silence(70);
        QCOMPARE(validator.source().size(), size_t(2));
        // The first token has no times, so it goes to bucket 0 although a later one is open. The
        // second starts at 300 ms, past the seam at 200 ms, and lands in the new bucket.
        QCOMPARE(consume(validator, reply({Tok("late"), Tok(" timed").at(300, 400)})),
                 QStringLiteral("accepted"));
        QCOMPARE(validator.source()[0].stable, QByteArray("late"));
        QCOMPARE(validator.source()[1].stable, QByteArray(" timed"));
        QCOMPARE(identities(validator),
                 (QStringList{"source/audio-0.0/utf8-0", "source/audio-200.0/utf8-0"}));
    }

    void anchorsKeepTheirExactValueInIdentities()
    {
        SonioxTokenAdapter validator = makeValidator();
        Audio audio{validator};
        audio.silence(100);
        // The service heard speech up to 1520.0625 ms; the pause seam falls there.
        QCOMPARE(consume(validator, reply({Tok("one").at(1000, 1520.0625)})),
                 QStringLiteral("accepted"));
        // At 20 ms a frame, a seam on a frame boundary would be a multiple of 20. The value
        // 1520.0625 can therefore come just from the end time of the token.
        audio.silence(61);
        QCOMPARE(validator.source().size(), size_t(2));
        QCOMPARE(consume(validator, reply({Tok("two").at(1600, 1700)})),
                 QStringLiteral("accepted"));
        QCOMPARE(identities(validator),
                 (QStringList{"source/audio-0.0/utf8-0", "source/audio-1520.0625/utf8-0"}));
    }

    void failedRepliesLeaveNoTrace()
    {
        SonioxTokenAdapter validator = makeValidator();
        Audio audio{validator};
        // Fills the state before the failure: final and provisional source text, a marker and a
        // translation. The audio that follows adds a second bucket, so the snapshot covers them
        // all.
        QCOMPARE(consume(validator, reply({Tok("First one. "), Tok("sec", false), Tok("<end>"),
                                           Tok("第一。").translated()})),
                 QStringLiteral("accepted"));
        audio.speech(10);
        audio.silence(70);
        const QString before = validatorSnapshot(validator);
        // Valid tokens that change every part of the state, then one that breaks a rule.
        QCOMPARE(consume(validator, reply({Tok("Second. Third").at(100, 300), Tok("more", false),
                                           Tok(" and").at(500, 600), Tok("<end>"),
                                           Tok("第二").translated(), Tok("<bad>")})),
                 QStringLiteral("malformedResponse"));
        QCOMPARE(validatorSnapshot(validator), before);
        // A valid reply still goes through after the refusal. That it changes the snapshot shows
        // that the comparison above can tell states apart.
        QCOMPARE(consume(validator, reply({Tok("Second.").at(100, 300)})),
                 QStringLiteral("accepted"));
        QVERIFY(validatorSnapshot(validator) != before);
    }
};

// A core application without a GUI is enough for these tests.
QTEST_GUILESS_MAIN(SonioxTokenAdapterTest)
#include "tst_soniox_token_adapter.moc"
