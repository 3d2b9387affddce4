// The foreign import window's font map file on its own.
#include "editviews/foreign/foreign_font_map.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// The map file: Windows-1252 line pairs ended by "\n", written whole and read back; a line
// without its partner is ignored, CR LF line ends read as well, and a file that cannot be
// read leaves the map as it was.
TEST(ForeignFontMap, SavesAndLoadsLinePairsInTheEightBitPage)
{
    const QString folder = test_root_dir() + "/font_maps";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    CHYRON_FONT_MAP map;
    map.Set("HELV", "Liberation Sans");
    map.Set(QString::fromUtf8("CAFÉ"), "Kavo \"Bold\" (Kavo)");
    const QString path = folder + "/AssociateMap.txt";
    QString why;
    ASSERT_TRUE(map.Save(path, &why)) << why.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("CAF\xC9\nKavo \"Bold\" (Kavo)\nHELV\nLiberation Sans\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"AssociateMap.txt"});

    CHYRON_FONT_MAP read;
    ASSERT_TRUE(read.Load(path, &why));
    EXPECT_EQ(read.ToPairs(), map.ToPairs());

    QFile three(folder + "/three.txt");
    ASSERT_TRUE(three.open(QIODevice::WriteOnly));
    three.write("TIMES\r\nLiberation Serif\r\nLEFT OVER\r\n");
    three.close();
    ASSERT_TRUE(read.Load(three.fileName(), &why));
    EXPECT_EQ(read.ToPairs(), (QStringList{"TIMES", "Liberation Serif"}));
    EXPECT_FALSE(read.Load(folder + "/missing.txt", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(read.Count(), 1);
    EXPECT_FALSE(map.Save(folder + "/no/such/folder/map.txt", &why));
}
