// MD5 digest (RFC 1321).
// ctest-timeout: 60
#include "tests/common/TestMain.h"

#include "Util/MD5.h"

#include <QFile>
#include <QTemporaryDir>

#include <fstream>

// Each test reaches a digest through the constructor forms and update overloads and compares it
// with fixed hexadecimal text or with QCryptographicHash; m_dir holds the files the file tests
// write.
class TestMD5 : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void rfc1321TestSuite_data()
    {
        // Each row pairs a message with its lowercase hexadecimal digest; the 62- and 80-byte rows
        // need a second 64-byte block.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << "d174ab98d277d9f5a5611c2c9f419d9f";
        QTest::newRow("digits")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << "57edf4a22be3c955ac49da2e2107b67a";
    }
    void rfc1321TestSuite()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, hex);
        const std::string text = message.toStdString();
        // The four routes below must agree: a default object fed by update, the string
        // constructor, the pointer-and-length constructor, and one byte per update call.
        MD5 fromText;
        fromText.update(text);
        QCOMPARE(QString::fromStdString(fromText.to_hex()), hex);
        QCOMPARE(QString::fromStdString(MD5(text).to_hex()), hex);
        QCOMPARE(QString::fromStdString(MD5(text.data(), text.size()).to_hex()), hex);
        // Byte by byte gives the same.
        MD5 bytewise;
        // One byte per call makes every block build up over many calls; the 80-byte row fills its
        // first block only on the 64th call.
        for (char c : text)
            bytewise.update(&c, 1);
        QCOMPARE(QString::fromStdString(bytewise.to_hex()), hex);
        // The 16 bytes are the hexadecimal text's bytes.
        const std::array<uint8_t, 16> d = MD5(text).digest();
        // toHex gives lowercase, so the raw bytes must come in the same order as to_hex's text.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.data()), 16).toHex(), hex.toLatin1());
    }

    void nulBytesCount()
    {
        // The explicit length 3 keeps the NUL byte, which the literal alone would cut off.
        const std::string withNul("a\0b", 3);
        QCOMPARE(MD5(withNul).to_hex(),
                 QCryptographicHash::hash(QByteArray(withNul.data(), 3), QCryptographicHash::Md5).toHex().toStdString());
    }

    void filesGiveTheDigestOfTheirBytes_data()
    {
        QTest::addColumn<int>("size");
        // The length field still fits in the block at 55 bytes and spills into another at 56; 119
        // and 120 repeat this one block later, and the larger sizes span many blocks.
        for (int n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1023, 1024, 1025, 2048, 100000})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void filesGiveTheDigestOfTheirBytes()
    {
        QFETCH(int, size);
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
        const QString path = m_dir.path() + QStringLiteral("/f%1.bin").arg(size);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
        QVERIFY(in.good());
        MD5 md5;
        md5.update(in);
        // update(stream) closes the stream after reading it.
        QVERIFY(!in.is_open());
        const std::string expected = MD5(bytes.constData(), static_cast<size_t>(bytes.size())).to_hex();
        QCOMPARE(md5.to_hex(), expected);
        QCOMPARE(expected, QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString());
        std::ifstream again(QFile::encodeName(path).toStdString(), std::ios::binary);
        QCOMPARE(MD5(again).to_hex(), expected);
    }

    void readingTwiceGivesTheSameText()
    {
        MD5 md5;
        md5.update(std::string("abc"));
        const std::string first = md5.to_hex();
        QCOMPARE(md5.to_hex(), first);
        QCOMPARE(md5.digest(), md5.digest());
    }

    void updatesAfterReadingContinueTheMessage()
    {
        // Reading the text after "ab" does not end the message: "c" continues it to give the
        // digest of "abc", and reset returns to the digest of the empty message.
        MD5 md5;
        md5.update(std::string("ab"));
        (void)md5.to_hex();
        md5.update(std::string("c"));
        QCOMPARE(md5.to_hex(), std::string("900150983cd24fb0d6963f7d28e17f72"));
        md5.reset();
        QCOMPARE(md5.to_hex(), std::string("d41d8cd98f00b204e9800998ecf8427e"));
    }

    void aStreamThatFailedToOpenGivesTheEmptyDigest()
    {
        std::ifstream in((m_dir.path() + QStringLiteral("/missing.bin")).toStdString(), std::ios::binary);
        QVERIFY(in.fail());
        // The state is kept to show that update leaves a failed stream's flags as they were.
        const std::ios::iostate before = in.rdstate();
        MD5 md5;
        md5.update(in);
        QCOMPARE(md5.to_hex(), std::string("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(in.rdstate(), before);
        QCOMPARE(MD5(in).to_hex(), std::string("d41d8cd98f00b204e9800998ecf8427e"));
    }
};

VIDMORA_TEST_MAIN(TestMD5)
#include "tst_md5.moc"
