/*
 * Fixes the contract of the JSON layer from raw bytes to typed members and back to text, and of
 * the decimal text helpers beside it. One table decides which documents parse at all, another
 * reads a single member through a named JsonObjectReader method and compares the result as text.
 * Refusals arrive as StrictJsonError, which the tests catch and turn into a comparable value; the
 * decimal helpers report failure through their return value instead. Further tests cover the size
 * limit, the member path in error reasons, and writing a document back unchanged.
 */
#include "support/DecimalText.h"
#include "support/StrictJson.h"

#include <QTest>

#include <limits>

using namespace tarvex;

class StrictJsonTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the function with the _data suffix first, then calls the test of the same name
    // once for each row added there, so both names must change together.
    void parsesOnlyStrictDocuments_data();
    void parsesOnlyStrictDocuments();
    void capsDocumentSize();
    void readsMembersWithExactTypes_data();
    void readsMembersWithExactTypes();
    void namesTheFailingMemberPath();
    void writesCompactText();
    void readsDecimalText_data();
    void readsDecimalText();
    void checksDigitStrings_data();
    void checksDigitStrings();
};

void StrictJsonTest::parsesOnlyStrictDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("object") << QByteArray(R"({"a":1})") << true;
    QTest::newRow("array") << QByteArray("[1,2]") << true;
    // Names must be unique within one object only; k may return in the next array element.
    QTest::newRow("same name in sibling objects") << QByteArray(R"([{"k":1},{"k":2}])") << true;
    QTest::newRow("surrogate pair escape") << QByteArray(R"({"a":"\ud83d\ude00"})") << true;
    // The names here are a"b and a, which differ. A scan that took the escaped quote for the end
    // of the first name would misread the rest.
    QTest::newRow("escaped quote in name") << QByteArray(R"({"a\"b":1,"a":2})") << true;
    // RFC 8259 allows a bare string or number as a whole document; this parser takes only an
    // object or an array at the top.
    QTest::newRow("top-level string") << QByteArray(R"("text")") << false;
    QTest::newRow("top-level number") << QByteArray("5") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("cut short") << QByteArray(R"({"a":)") << false;
    QTest::newRow("trailing garbage") << QByteArray(R"({} x)") << false;
    QTest::newRow("two documents") << QByteArray(R"({}{})") << false;
    QTest::newRow("duplicate member") << QByteArray(R"({"a":1,"a":2})") << false;
    QTest::newRow("duplicate through escape") << QByteArray(R"({"a":1,"\u0061":2})") << false;
    QTest::newRow("nested duplicate") << QByteArray(R"({"o":{"k":true,"k":true}})") << false;
    QTest::newRow("lone high surrogate") << QByteArray(R"({"a":"\ud800"})") << false;
    QTest::newRow("lone low surrogate") << QByteArray(R"({"a":"x\udc00"})") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}") << false;
    QTest::newRow("single quotes") << QByteArray("{'a':1}") << false;
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})") << false;

    // What RFC 8259 allows and Qt's parser reads the same way stays accepted.
    QTest::newRow("every escape") << QByteArray(R"(["\"\\\/\b\f\n\r\t\u00e9\u0000"])") << true;
    // Covers characters of two, three and four bytes, then a raw 0x7f, which JSON does not count
    // among the control characters that must be escaped.
    QTest::newRow("raw UTF-8") << QByteArray("[\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x7f\"]")
                               << true;
    QTest::newRow("numbers") << QByteArray("[0,-0,1.5,-12e3,1E+2,0.5e-1,9007199254740993]") << true;
    QTest::newRow("literals and space") << QByteArray(" \t\r\n[true , false,null ]\n") << true;
    QTest::newRow("empty containers") << QByteArray(R"({"a":{},"b":[]})") << true;

    // Found by fuzzing: documents that Qt reads and RFC 8259 refuses.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf{}") << false;
    QTest::newRow("byte-order mark before duplicate")
        << QByteArray("\xef\xbb\xbf{\"a\":1,\"a\":2}") << false;
    QTest::newRow("byte-order mark before lone surrogate")
        << QByteArray("\xef\xbb\xbf{\"a\":\"\\ud800\"}") << false;
    QTest::newRow("raw tab in string") << QByteArray("[\"a\tb\"]") << false;
    QTest::newRow("raw NUL in string") << QByteArray("[\"a\0b\"]", 7) << false;
    QTest::newRow("raw line feed in name") << QByteArray("{\"a\nb\":1}") << false;
    QTest::newRow("raw U+001F in string") << QByteArray("[\"\x1f\"]") << false;
    QTest::newRow("unknown escape") << QByteArray(R"(["\^"])") << false;
    QTest::newRow("escaped letter") << QByteArray(R"(["\a"])") << false;
    QTest::newRow("escaped single quote") << QByteArray(R"(["\'"])") << false;
    QTest::newRow("short \\u escape") << QByteArray(R"(["\u12"])") << false;
    QTest::newRow("signed \\u escape") << QByteArray(R"(["\u+123"])") << false;
    QTest::newRow("number ending in point") << QByteArray("[1.]") << false;
    QTest::newRow("point before exponent") << QByteArray("[1.e5]") << false;
    QTest::newRow("number starting with point") << QByteArray("[.5]") << false;
    QTest::newRow("exponent without digits") << QByteArray("[1e]") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("plus sign") << QByteArray("[+1]") << false;
    QTest::newRow("minus alone") << QByteArray("[-]") << false;
    // C0 AF is a two-byte spelling of the slash, which has to be written as the single byte 2F.
    QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]") << false;
    QTest::newRow("UTF-8 surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false;
    // F4 90 80 80 would decode to U+110000, one past the last code point.
    QTest::newRow("UTF-8 above U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false;
    // E4 announces three bytes, but the closing quote stands where the third should be.
    QTest::newRow("UTF-8 cut short") << QByteArray("[\"\xe4\xb8\"]") << false;
}

void StrictJsonTest::parsesOnlyStrictDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, accepted);
    // Stays true unless parse throws. Only StrictJsonError counts as a refusal; another exception
    // would escape and fail the test instead of passing for a rejected document.
    bool parsed = true;
    try {
        StrictJson::parse(document);
    } catch (const StrictJsonError &) {
        parsed = false;
    }
    QCOMPARE(parsed, accepted);
}

void StrictJsonTest::capsDocumentSize()
{
    // The opening part is 6 bytes and the closing part 2, so 92 letters fill the document to
    // exactly 100 bytes.
    QByteArray document = R"({"a":")";
    document += QByteArray(100 - document.size() - 2, 'x') + "\"}";
    QCOMPARE(document.size(), 100);
    // The limit is inclusive: 100 bytes pass with a limit of 100, and the same document is refused
    // with 99.
    QCOMPARE(StrictJson::parseObject(document, 100).value("a").toString().size(), 92);
    QVERIFY_THROWS_EXCEPTION(StrictJsonError, StrictJson::parseObject(document, 99));
    // The typed entry points also check the outer kind, so a valid array is refused where an
    // object is asked for, and the reverse.
    QVERIFY_THROWS_EXCEPTION(StrictJsonError, StrictJson::parseObject("[]"));
    QVERIFY_THROWS_EXCEPTION(StrictJsonError, StrictJson::parseArray("{}"));
}

// Each row reads one member with one reader; the result is written as text, "error" for a
// refused document, "absent" for an optional member that reads as absent.
void StrictJsonTest::readsMembersWithExactTypes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("expected");

    QTest::newRow("integer") << QByteArray(R"({"v":5})") << "integer"
                             << "5";
    QTest::newRow("integer written with fraction") << QByteArray(R"({"v":5.0})") << "integer"
                                                   << "5";
    QTest::newRow("integer written with exponent") << QByteArray(R"({"v":5e2})") << "integer"
                                                   << "500";
    QTest::newRow("negative integer") << QByteArray(R"({"v":-12})") << "integer"
                                      << "-12";
    QTest::newRow("largest integer") << QByteArray(R"({"v":9223372036854775807})") << "integer"
                                     << "9223372036854775807";
    QTest::newRow("smallest integer") << QByteArray(R"({"v":-9223372036854775808})") << "integer"
                                      << "-9223372036854775808";
    // This is 2^53 + 1, which no double can hold: a reader that went through a double would return
    // 9007199254740992.
    QTest::newRow("integer above 2^53 stays exact")
        << QByteArray(R"({"v":9007199254740993})") << "integer"
        << "9007199254740993";
    // This is 2^63, one above the largest qint64.
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(R"({"v":9223372036854775808})") << "integer"
        << "error";
    QTest::newRow("rounded exponent integer") << QByteArray(R"({"v":1e300})") << "integer"
                                              << "error";
    // Whole or not is decided on the digits as written, never on the double they round to.
    QTest::newRow("fraction too fine for a double")
        << QByteArray(R"({"v":0.99999999999999999})") << "integer"
        << "error";
    // Near 7200 neighbouring doubles lie about 9e-13 apart, so the extra 1e-13 is lost in
    // conversion and the double is exactly 7200. The written digits still hold a fraction, so the
    // integer is refused.
    QTest::newRow("fraction too fine above a whole number")
        << QByteArray(R"({"v":7200.0000000000001})") << "integer"
        << "error";
    // As a double this rounds to -2^63, which would fit in 64 bits, although the written value is
    // one below the range.
    QTest::newRow("below 64 bits, rounded into them")
        << QByteArray(R"({"v":-9223372036854775809})") << "integer"
        << "error";
    QTest::newRow("fraction form above 2^53 stays exact")
        << QByteArray(R"({"v":9007199254740993.0})") << "integer"
        << "9007199254740993";
    // The 20 written digits alone exceed 64 bits; only after the exponent drops the last zero is
    // the value -2^63. The range check therefore has to follow the exponent.
    QTest::newRow("exponent form reaching the smallest integer")
        << QByteArray(R"({"v":-92233720368547758080e-1})") << "integer"
        << "-9223372036854775808";
    // An exponent of -2 moves the last two digits behind the point. In 12300 they are zeros,
    // leaving 123; in the next row 123 becomes 1.23 and is refused.
    QTest::newRow("exponent leaving no fraction") << QByteArray(R"({"v":12300e-2})") << "integer"
                                                  << "123";
    QTest::newRow("exponent leaving a fraction") << QByteArray(R"({"v":123e-2})") << "integer"
                                                 << "error";
    // With all digits zero the exponent changes nothing, and the minus sign is lost because an
    // integer has no negative zero.
    QTest::newRow("negative zero with fraction") << QByteArray(R"({"v":-0.000e7})") << "integer"
                                                 << "0";
    QTest::newRow("exponent beyond 64 bits") << QByteArray(R"({"v":1e19})") << "integer"
                                             << "error";
    // The number reader returns a double, yet it refuses a written fraction that would turn into
    // the whole number 1.
    QTest::newRow("number too fine for a double, rounding to whole")
        << QByteArray(R"({"v":0.99999999999999999})") << "number"
        << "error";
    // 1e-400 is far below the smallest positive double and would become 0, so it is refused rather
    // than changed to zero.
    QTest::newRow("number too small for a double") << QByteArray(R"({"v":1e-400})") << "number"
                                                   << "error";
    QTest::newRow("number beyond 64 bits") << QByteArray(R"({"v":1e300})") << "number"
                                           << "1.0000000000000001e+300";
    // In contrast to a lost fraction, a whole number may lose its last digit here: the number
    // reader gives the nearest double, while the integer reader keeps 9007199254740993 exact.
    QTest::newRow("number above 2^53 written as integer")
        << QByteArray(R"({"v":9007199254740993})") << "number"
        << "9007199254740992";
    // Strings keep every character as written, a leading U+FEFF too.
    QTest::newRow("string starting with a raw U+FEFF")
        << QByteArray("{\"v\":\"\xEF\xBB\xBFready\"}") << "string" << QStringLiteral("\uFEFFready");
    QTest::newRow("string starting with an escaped U+FEFF")
        << QByteArray(R"({"v":"\ufeffready"})") << "string" << QStringLiteral("\uFEFFready");
    // The literal is split after \xBF because a hex escape takes in all hex digits that follow,
    // and the letter a is one. Dropping the mark while parsing would make the two names equal and
    // the document a duplicate.
    QTest::newRow("names told apart by a raw U+FEFF") << QByteArray("{\"a\":1,\"\xEF\xBB\xBF"
                                                                    "a\":2}")
                                                      << "names" << QStringLiteral("a=1,\uFEFFa=2");
    QTest::newRow("fractional integer") << QByteArray(R"({"v":5.5})") << "integer"
                                        << "error";
    QTest::newRow("integer as string") << QByteArray(R"({"v":"5"})") << "integer"
                                       << "error";
    QTest::newRow("integer as boolean") << QByteArray(R"({"v":true})") << "integer"
                                        << "error";
    QTest::newRow("number with fraction") << QByteArray(R"({"v":1520.0625})") << "number"
                                          << "1520.0625";
    QTest::newRow("number as string") << QByteArray(R"({"v":"1.5"})") << "number"
                                      << "error";
    QTest::newRow("boolean") << QByteArray(R"({"v":false})") << "boolean"
                             << "false";
    QTest::newRow("boolean as 1") << QByteArray(R"({"v":1})") << "boolean"
                                  << "error";
    QTest::newRow("boolean as text") << QByteArray(R"({"v":"true"})") << "boolean"
                                     << "error";
    QTest::newRow("string") << QByteArray(R"({"v":"ISSUED","other":[1]})") << "string"
                            << "ISSUED";
    // A required member fails the same way whether it is missing or null. The optional readers
    // below treat both as absent, but a present value of the wrong type is still an error there.
    QTest::newRow("string missing") << QByteArray(R"({"w":"x"})") << "string"
                                    << "error";
    QTest::newRow("string null") << QByteArray(R"({"v":null})") << "string"
                                 << "error";
    QTest::newRow("string as number") << QByteArray(R"({"v":3})") << "string"
                                      << "error";
    QTest::newRow("optional string missing") << QByteArray(R"({})") << "optionalString"
                                             << "absent";
    QTest::newRow("optional string null") << QByteArray(R"({"v":null})") << "optionalString"
                                          << "absent";
    QTest::newRow("optional string present") << QByteArray(R"({"v":"x"})") << "optionalString"
                                             << "x";
    QTest::newRow("optional string of wrong type") << QByteArray(R"({"v":3})") << "optionalString"
                                                   << "error";
    QTest::newRow("optional integer null") << QByteArray(R"({"v":null})") << "optionalInteger"
                                           << "absent";
    QTest::newRow("optional integer fractional") << QByteArray(R"({"v":0.5})") << "optionalInteger"
                                                 << "error";
    QTest::newRow("digits") << QByteArray(R"({"v":"12000"})") << "digits"
                            << "12000";
    // Thirty digits are far beyond 64 bits, so the digits reader hands back the text itself. One
    // more digit passes the limit of 30 given in the test below.
    QTest::newRow("digits of 30") << QByteArray(R"({"v":"123456789012345678901234567890"})")
                                  << "digits"
                                  << "123456789012345678901234567890";
    QTest::newRow("digits of 31") << QByteArray(R"({"v":"1234567890123456789012345678901"})")
                                  << "digits"
                                  << "error";
    QTest::newRow("digits empty") << QByteArray(R"({"v":""})") << "digits"
                                  << "error";
    QTest::newRow("digits with sign") << QByteArray(R"({"v":"+5"})") << "digits"
                                      << "error";
    QTest::newRow("digits with letter") << QByteArray(R"({"v":"12a"})") << "digits"
                                        << "error";
    QTest::newRow("digits as number") << QByteArray(R"({"v":12000})") << "digits"
                                      << "error";
    QTest::newRow("optional digits null") << QByteArray(R"({"v":null})") << "optionalDigits"
                                          << "absent";
    QTest::newRow("optional digits bad") << QByteArray(R"({"v":"x"})") << "optionalDigits"
                                         << "error";
    QTest::newRow("object") << QByteArray(R"({"v":{"id":"a"}})") << "object"
                            << "a";
    QTest::newRow("object as array") << QByteArray(R"({"v":[]})") << "object"
                                     << "error";
    QTest::newRow("optional object null") << QByteArray(R"({"v":null})") << "optionalObject"
                                          << "absent";
    QTest::newRow("optional object as string") << QByteArray(R"({"v":"x"})") << "optionalObject"
                                               << "error";
    QTest::newRow("objects") << QByteArray(R"({"v":[{"id":"a"},{"id":"b"}]})") << "objects"
                             << "a,b";
    // An empty array is a valid list with no entries, so the joined text is empty rather than
    // "error".
    QTest::newRow("objects empty") << QByteArray(R"({"v":[]})") << "objects"
                                   << "";
    // One element that is not an object refuses the read, although the first element is fine.
    QTest::newRow("objects holding a number") << QByteArray(R"({"v":[{"id":"a"},1]})") << "objects"
                                              << "error";
}

void StrictJsonTest::readsMembersWithExactTypes()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reader);
    QFETCH(QString, expected);

    // Works for optionals of different types: the converter runs only when a value is present, and
    // an empty optional becomes the word "absent".
    const auto text = [](const auto &optional, auto convert) {
        return optional ? convert(*optional) : QStringLiteral("absent");
    };
    const auto same = [](const QString &s) { return s; };
    const auto number = [](auto n) { return QString::number(n); };

    QString actual;
    try {
        // Parsing sits inside the try block as well, so a document refused by the parser and a
        // member refused by its reader both end as "error".
        const JsonObjectReader in(StrictJson::parseObject(document));
        const QString key = QStringLiteral("v");
        // The row's reader name selects one method. A name that matches no branch fails the test,
        // so a misspelled row cannot pass unnoticed.
        if (reader == "integer")
            actual = QString::number(in.integer(key));
        else if (reader == "number")
            actual = QString::number(in.number(key), 'g', 17);
        else if (reader == "boolean")
            actual = in.boolean(key) ? "true" : "false";
        else if (reader == "string")
            actual = in.string(key);
        else if (reader == "optionalString")
            actual = text(in.optionalString(key), same);
        else if (reader == "optionalInteger")
            actual = text(in.optionalInteger(key), number);
        else if (reader == "digits")
            actual = in.digits(key, 30);
        else if (reader == "optionalDigits")
            actual = text(in.optionalDigits(key, 30), same);
        else if (reader == "object")
            actual = in.object(key).string("id");
        else if (reader == "optionalObject")
            actual = text(in.optionalObject(key),
                          [](const JsonObjectReader &o) { return o.string("id"); });
        else if (reader == "names") {
            // Lists all members with their values instead of reading v, which shows that two names
            // differing only by U+FEFF stay separate.
            QStringList members;
            for (auto it = in.object().begin(); it != in.object().end(); ++it)
                members << it.key() + u'=' + QString::number(in.integer(it.key()));
            actual = members.join(u',');
        } else if (reader == "objects") {
            QStringList ids;
            for (const JsonObjectReader &o : in.objects(key))
                ids << o.string("id");
            actual = ids.join(u',');
        } else
            QFAIL("unknown reader");
    } catch (const StrictJsonError &) {
        // Replaces whatever was gathered before the throw, so a list that fails on a later element
        // does not leave a partial result.
        actual = QStringLiteral("error");
    }
    QCOMPARE(actual, expected);
}

void StrictJsonTest::namesTheFailingMemberPath()
{
    // Gives the reason of the refusal, or an empty string when nothing was thrown; the contains
    // checks below then fail, as they should.
    const auto reasonOf = [](const QByteArray &document, auto read) {
        try {
            read(JsonObjectReader(StrictJson::parseObject(document)));
        } catch (const StrictJsonError &error) {
            return error.reason();
        }
        return QString();
    };
    // The value 7 is a number where a string is read. Each nested reader has to carry the path of
    // its parent, so the reason names all three levels and not just kind.
    const QString nested =
        reasonOf(R"({"classroom":{"owner":{"kind":7}}})", [](const JsonObjectReader &in) {
            in.object("classroom").object("owner").string("kind");
        });
    QVERIFY2(nested.contains("classroom.owner.kind"), qPrintable(nested));

    // The first two elements read well and the third has no text member. Indexes count from 0, so
    // the failing path is tokens[2].text.
    const QString element = reasonOf(R"({"tokens":[{"text":"a"},{"text":"sk-secret-value"},{}]})",
                                     [](const JsonObjectReader &in) {
                                         for (const JsonObjectReader &token : in.objects("tokens"))
                                             token.string("text");
                                     });
    QVERIFY2(element.contains("tokens[2].text"), qPrintable(element));

    // A reason never repeats a value from the document.
    const QString typed = reasonOf(R"({"apiKey":12345678901234567})",
                                   [](const JsonObjectReader &in) { in.string("apiKey"); });
    // Needed before the next check: had nothing been thrown, the reason would be empty and would
    // trivially not contain the value.
    QVERIFY(!typed.isEmpty());
    QVERIFY2(!typed.contains("12345678901234567"), qPrintable(typed));
}

void StrictJsonTest::writesCompactText()
{
    QJsonObject object;
    object.insert("closed", false);
    object.insert("list", QJsonArray{1, "a"});
    // Compact means no spaces or line breaks. QJsonObject keeps its names sorted, so closed comes
    // before list whatever the order of insertion.
    QCOMPARE(StrictJson::write(object), QByteArray(R"({"closed":false,"list":[1,"a"]})"));
    QCOMPARE(StrictJson::write(QJsonArray{true}), QByteArray("[true]"));
    // What was read writes back as it was written.
    const QByteArray document = "{\"\xEF\xBB\xBF"
                                "a\":[\"\xEF\xBB\xBF\",-5,0.25]}";
    // Covers U+FEFF at the start of a name and of a string, a negative integer, and 0.25, which a
    // double holds exactly.
    QCOMPARE(StrictJson::write(StrictJson::parseObject(document)), document);
}

void StrictJsonTest::readsDecimalText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");

    QTest::newRow("plain") << "120" << true << qint64(120);
    QTest::newRow("plus sign") << "+5" << true << qint64(5);
    QTest::newRow("minus sign") << "-1" << true << qint64(-1);
    // Leading zeros and a plus sign are accepted in plain text, although the JSON table above
    // refuses both in a number.
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << "-9223372036854775808" << true
                              << std::numeric_limits<qint64>::min();
    // In refused rows the last column only fills the table; readsDecimalText compares it when the
    // text is valid.
    QTest::newRow("above largest") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("below smallest") << "-9223372036854775809" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign only") << "+" << false << qint64(0);
    QTest::newRow("two signs") << "+-5" << false << qint64(0);
    QTest::newRow("leading space") << " 5" << false << qint64(0);
    QTest::newRow("trailing space") << "5 " << false << qint64(0);
    // Exponents and fractions are refused even for whole values, whereas the JSON integer reader
    // takes 5e2 as 500 and 5.0 as 5.
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("fraction") << "1.0" << false << qint64(0);
    QTest::newRow("http date") << "Wed, 21 Oct 2015 07:28:00 GMT" << false << qint64(0);
    // These bytes are the Arabic-Indic digit three, which Unicode classes as a digit, so a check
    // based on QChar::isDigit would let it through.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa3") << false << qint64(0);
}

void StrictJsonTest::readsDecimalText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    // The optional result keeps failure apart from a valid 0.
    const auto parsed = DecimalText::toInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

void StrictJsonTest::checksDigitStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("one digit") << "0" << true;
    QTest::newRow("thirty digits") << QString(30, u'9') << true;
    QTest::newRow("thirty-one digits") << QString(31, u'9') << false;
    QTest::newRow("empty") << "" << false;
    // A sign is refused here although toInteger accepts it: isDigits asks for digits alone.
    QTest::newRow("plus sign") << "+1" << false;
    QTest::newRow("letter") << "1a" << false;
    // This is U+FF11, the wide form of 1; only the ASCII digits 0 to 9 count.
    QTest::newRow("full-width digit") << QString::fromUtf8("\xef\xbc\x91") << false;
}

void StrictJsonTest::checksDigitStrings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The 30 is an upper bound, not an exact length: a single 0 passes, 31 nines do not, and an
    // empty text is refused too.
    QCOMPARE(DecimalText::isDigits(text, 30), valid);
}

QTEST_GUILESS_MAIN(StrictJsonTest)
#include "tst_strict_json.moc"
