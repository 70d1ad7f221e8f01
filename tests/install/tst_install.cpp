// The installed program, as a user gets it: the build installed into a
// temporary prefix and checked there, the desktop files validated by the
// desktop's own tools, the program folder chosen as an installed program
// must, and the Debian package.
#include "InstallRig.h"

// The cases share the one prefix that initTestCase fills, and those that run the program give it a
// folder of their own to write in. QObject has to stay the first base, since moc requires it.
class tst_install : public QObject, InstallRig {
    Q_OBJECT

  private slots:
    // Qt Test calls this slot once, before the others, and runs none of them if it fails.
    void initTestCase() { install(); }

    // The list is a lower bound: a missing file fails, an extra one elsewhere in the prefix does
    // not. The bin folder alone is compared exactly.
    void installsEveryPartInItsPlace() {
        QStringList expected = {
            QStringLiteral("bin/quorvil"),
            QStringLiteral("lib/quorvil/libqvcomponent.so"),
            QStringLiteral("lib/quorvil/libquorvil_windows.so"),
            QStringLiteral("lib/systemd/user/quorvil.service"),
            QStringLiteral("lib/quorvil/Plugins/Lumetta.dll"),
            QStringLiteral("include/quorvil/plugins/PluginContract.h"),
            QStringLiteral("include/quorvil/plugins/QuorvilPlugin.h"),
            QStringLiteral("include/quorvil/platform/Component.h"),
            QStringLiteral("lib/cmake/Quorvil/QuorvilConfig.cmake"),
            QStringLiteral("lib/cmake/Quorvil/QuorvilConfigVersion.cmake"),
            QStringLiteral("lib/cmake/Quorvil/QuorvilPluginHelpers.cmake"),
            QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"),
            QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
            QStringLiteral("share/doc/quorvil/plugins.md"),
            QStringLiteral("share/doc/quorvil/examples/seen/CSeen.cpp"),
        };
        // arg() replaces both %1 with the same number, so side 16 gives hicolor/16x16/apps. A size
        // added here must also be installed, and menuIconIsTheWindowsIcon walks the same sizes.
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            expected
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(kAppId);
        for (const QString& file : expected)
            QVERIFY2(QFileInfo(installed(file)).isFile(), qPrintable(file));
        // Only the program goes on the path: no test, benchmark or tool.
        QCOMPARE(QDir(installed(QStringLiteral("bin"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("quorvil")});
    }

    // Qt Test pairs this slot with the test by the _data suffix and runs the test once for each
    // row.
    void librariesAreFoundFromWhereTheyAreInstalled_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("runpath");
        // The loader replaces $ORIGIN with the folder of the file that holds it: from bin,
        // ../lib/quorvil leads to the libraries, and from lib/quorvil/Plugins a single step up
        // does. The prefix can therefore be moved as a whole.
        QTest::newRow("program") << "bin/quorvil"
                                 << "$ORIGIN/../lib/quorvil";
        QTest::newRow("Lumetta") << "lib/quorvil/Plugins/Lumetta.dll"
                                 << "$ORIGIN/..";
    }
    void librariesAreFoundFromWhereTheyAreInstalled() {
        QFETCH(QString, file);
        QFETCH(QString, runpath);
        const Ran elf = run(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(file)});
        QVERIFY2(elf.code == 0, qPrintable(elf.describe()));
        // The brackets make this a match of the whole value, so a further folder added to the run
        // path, such as one from the build, fails.
        QVERIFY2(elf.out.contains("(RUNPATH)") &&
                     elf.out.contains("Library runpath: [" + runpath.toUtf8() + "]"),
                 elf.out.constData());
        // The loader's own answer: the component library is the installed one.
        const Ran ldd = run(QStringLiteral("ldd"), {installed(file)});
        // ldd can exit with 0 although a library is missing, so its text is searched as well.
        QVERIFY2(ldd.code == 0 && !ldd.out.contains("not found"), qPrintable(ldd.describe()));
        // Captures the path after the arrow, which is the file the loader settled on.
        const QRegularExpression line(QStringLiteral("libqvcomponent\\.so => (\\S+)"));
        const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(ldd.out));
        QVERIFY2(m.hasMatch(), ldd.out.constData());
        // Both sides are made canonical because the loader's path may still hold the ".." of the
        // run path, as in bin/../lib/quorvil, and would differ as text from the plain one.
        QCOMPARE(QFileInfo(m.captured(1)).canonicalFilePath(),
                 QFileInfo(installed(QStringLiteral("lib/quorvil/libqvcomponent.so")))
                     .canonicalFilePath());
    }

    void desktopEntryAndMetainfoPassTheirValidators() {
        const QString desktop =
            installed(QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"));
        const QString metainfo =
            installed(QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
        const Ran d = run(QStringLiteral("desktop-file-validate"), {desktop});
        // Checked before the exit code, so that a missing tool is reported with the package that
        // brings it and not as a faulty desktop file.
        QVERIFY2(d.finished, "desktop-file-validate is missing: scripts/setup.sh installs "
                             "desktop-file-utils");
        // Its warnings leave the exit code at 0: any output at all is a fault.
        QVERIFY2(d.code == 0 && d.out.trimmed().isEmpty() && d.err.trimmed().isEmpty(),
                 qPrintable(d.describe()));
        // With --no-net the validator does not try to reach the addresses in the metainfo, so the
        // result does not depend on a network. Here the exit code alone decides, and remarks in
        // the output are allowed.
        const Ran a = run(QStringLiteral("appstreamcli"),
                          {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(a.finished, "appstreamcli is missing: scripts/setup.sh installs appstream");
        QVERIFY2(a.code == 0, qPrintable(a.describe()));

        // The three files name each other.
        const QByteArray entry = readFile(desktop);
        // The newlines on both sides pin the whole line: a longer value, or another key that ends
        // in "Icon", does not match.
        QVERIFY(entry.contains("\nIcon=" + kAppId.toUtf8() + "\n"));
        QVERIFY(entry.contains("\nExec=quorvil\n"));
        const QByteArray meta = readFile(metainfo);
        QVERIFY(meta.contains("<id>" + kAppId.toUtf8() + "</id>"));
        // The "<" after .desktop closes the value, so nothing may follow the file name.
        QVERIFY(meta.contains("<launchable type=\"desktop-id\">" + kAppId.toUtf8() + ".desktop<"));
        QVERIFY(meta.contains("<screenshot type=\"default\">"));
        QVERIFY(meta.contains("mainwindow.png</image>"));
    }

    void menuIconIsTheWindowsIcon() {
        // The icon the program draws for its windows is the reference; the installed PNG files
        // have to equal it pixel by pixel at each size.
        const QIcon windowIcon = ClientIcons::WindowIcon();
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage file(installed(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(kAppId)));
            // A file that is missing or unreadable loads as a null image of size 0x0 and fails
            // here, before any pixels are compared.
            QCOMPARE(file.size(), QSize(side, side));
            const QImage drawn = windowIcon.pixmap(QSize(side, side)).toImage();
            // Images of different formats do not compare equal even when they look the same, so
            // both are brought to ARGB32 first.
            QVERIFY2(file.convertToFormat(QImage::Format_ARGB32) ==
                         drawn.convertToFormat(QImage::Format_ARGB32),
                     qPrintable(QString::number(side)));
        }
    }

    void commandLineWorksWithoutAWindowSystem_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        // The literals around QUORVIL_VERSION join into one string. Its final newline means that
        // output with anything after the version does not match.
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "Quorvil " QUORVIL_VERSION "\n";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "Quorvil " QUORVIL_VERSION "\n";
        // The two help rows look for different options, so together they check two places of the
        // help text.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--folder <dir>";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "--connect-all";
        QTest::newRow("unknown option")
            << QStringList{"--no-such-thing"} << 1 << "Unknown option 'no-such-thing'.";
        QTest::newRow("--folder without a value")
            << QStringList{"--folder"} << 1 << "Missing value after '--folder'.";
    }
    void commandLineWorksWithoutAWindowSystem() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        QProcessEnvironment env = desktopEnv(caseFolder(QStringLiteral("cli")));
        // QT_QPA_PLATFORM goes too: left set, it could select a platform that needs no display and
        // hide that the program asks for one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        const Ran r = run(program(), args, env, 20000);
        QCOMPARE(r.code, code);
        // Either stream may hold the text. For a row with code 0 the next check wants the error
        // stream empty, so there the text must have come on standard output.
        QVERIFY2((r.out + r.err).contains(says.toUtf8()), qPrintable(r.describe()));
        if (code == 0)
            QVERIFY2(r.err.isEmpty(), r.err.constData());
    }

    // The "@" mark works in opposite ways in the two columns. In xdgDataHome it is cut off and the
    // rest passed on as it stands, so "@relative/data" becomes "relative/data". In args it is
    // replaced by the case folder, so "@chosen/here" becomes an absolute path.
    void installedProgramKeepsItsFilesInAPrivateUserFolder_data() {
        QTest::addColumn<QString>("xdgDataHome"); // relative to the case folder; "-" for unset
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("folder"); // relative to the case folder
        QTest::newRow("XDG_DATA_HOME") << "data" << QStringList{} << "data/Quorvil";
        QTest::newRow("default") << "-" << QStringList{} << "home/.local/share/Quorvil";
        // The base directory rules say a relative value is to be ignored.
        QTest::newRow("relative XDG_DATA_HOME")
            << "@relative/data" << QStringList{} << "home/.local/share/Quorvil";
        QTest::newRow("--folder") << "data" << QStringList{"--folder", "@chosen/here"}
                                  << "chosen/here";
    }
    void installedProgramKeepsItsFilesInAPrivateUserFolder() {
        QFETCH(QString, xdgDataHome);
        QFETCH(QStringList, args);
        QFETCH(QString, folder);
        // The row's name is also the name of its folder, so row names must differ for the rows to
        // keep their files apart.
        const QString base = caseFolder(QString::fromLatin1(QTest::currentDataTag()));
        QProcessEnvironment env = desktopEnv(base + QStringLiteral("/home"));
        if (xdgDataHome.startsWith(u'@'))
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome.mid(1));
        else if (xdgDataHome != QLatin1String("-"))
            env.insert(QStringLiteral("XDG_DATA_HOME"), base + u'/' + xdgDataHome);
        // The loop takes references, since the entries are rewritten in place before the program
        // gets them.
        for (QString& a : args)
            if (a.startsWith(u'@'))
                a = base + u'/' + a.mid(1);
        const QString expected = base + u'/' + folder;

        Running quorvil(program(), args, env);
        QVERIFY(quorvil.started());
        // The program writes its files some time after it starts, so the folder is polled until
        // the three are there. On a timeout the program's own output becomes the failure message.
        const bool ready = waitFor(
            [&] {
                for (const char* f : {"Config.ini", "Users.ini", "Quorvil.ini"})
                    if (!QFileInfo::exists(expected + u'/' + QLatin1String(f)))
                        return false;
                return true;
            },
            20000);
        QVERIFY2(ready, quorvil.output().constData());
        // Files alone are not enough: a program that wrote them and then ended would fail here.
        QVERIFY(quorvil.alive());
        quorvil.stop();

        // The modes are octal: 0700 lets the owner alone enter the folders, and 0600 lets the
        // owner alone read and write Config.ini.
        QCOMPARE(modeOf(expected), 0700);
        QCOMPARE(modeOf(expected + QStringLiteral("/Plugins")), 0700);
        QCOMPARE(modeOf(expected + QStringLiteral("/Config.ini")), 0600);
        // Nothing was written beside the installed program, nor in the other places.
        QVERIFY(!QFileInfo::exists(installed(QStringLiteral("bin/Config.ini"))));
        // The row's own folder is skipped. The --folder row matches neither name, so both are
        // checked there, which shows that the option wins over an XDG_DATA_HOME that is set at the
        // same time.
        for (const QString& other :
             {QStringLiteral("home/.local/share/Quorvil"), QStringLiteral("data/Quorvil")})
            if (other != folder)
                QVERIFY2(!QFileInfo::exists(base + u'/' + other), qPrintable(other));
    }

    // The path given exists but is a plain file, so the program cannot create its folder there. It
    // must end with code 1 and name the path, not fall back to another folder.
    void aFolderThatCannotBeUsedIsRefusedWithAReason() {
        const QString base = caseFolder(QStringLiteral("refused"));
        writeFile(base + QStringLiteral("/plain-file"), "not a folder");
        const Ran r =
            run(program(), {QStringLiteral("--folder"), base + QStringLiteral("/plain-file")},
                desktopEnv(base + QStringLiteral("/home")), 20000);
        QCOMPARE(r.code, 1);
        // encodeName turns the path into the bytes used for file names, to be compared with the
        // raw bytes of the error stream.
        QVERIFY2(r.err.contains("Cannot use " + QFile::encodeName(base) +
                                "/plain-file as the program folder: it is not a folder."),
                 qPrintable(r.describe()));
    }

    // A program that is not installed keeps its files beside itself, as the
    // build folder always has.
    void programBesideItsFilesKeepsThemThere_data() {
        // The marker is a file placed beside the copied program before it starts.
        QTest::addColumn<QString>("marker");
        QTest::newRow("build folder") << "CMakeCache.txt";
        QTest::newRow("Config.ini beside the program") << "Config.ini";
        QTest::newRow("a copied folder") << "";
    }
    void programBesideItsFilesKeepsThemThere() {
        QFETCH(QString, marker);
        const QString base = caseFolder(QString::fromLatin1(QTest::currentDataTag()));
        const QString app = base + QStringLiteral("/app");
        QDir().mkpath(app);
        // The program is taken from the build folder with the two libraries it is to find beside
        // it. QFile::copy returns false when the target exists, so a folder left over from an
        // earlier run would fail here.
        for (const char* f : {"quorvil", "libquorvil_windows.so", "libqvcomponent.so"})
            QVERIFY(QFile::copy(QStringLiteral(QUORVIL_BUILD_DIR "/") + QLatin1String(f),
                                app + u'/' + QLatin1String(f)));
        // Without a marker the folder holds just the three copied files, and the program must
        // still keep its files there.
        if (!marker.isEmpty())
            writeFile(app + u'/' + marker, "");
        Running quorvil(app + QStringLiteral("/quorvil"), {},
                        desktopEnv(base + QStringLiteral("/home")));
        QVERIFY(quorvil.started());
        // Users.ini appearing in the folder shows where the program settled; the check after
        // stop() shows that it did not also make the folder under the home.
        QVERIFY2(
            waitFor([&] { return QFileInfo::exists(app + QStringLiteral("/Users.ini")); }, 20000),
            quorvil.output().constData());
        quorvil.stop();
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/home/.local/share/Quorvil")));
    }

    void debianPackageHoldsTheProgramAndNamesDebiansLibraries() {
        // The package is built into a folder of its own, so the search below finds nothing but
        // what this run of cpack made.
        const QString out = m_tmp.filePath(QStringLiteral("deb"));
        const Ran c = run(QStringLiteral(QUORVIL_CPACK),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(QUORVIL_BUILD_DIR "/CPackConfig.cmake"),
                           QStringLiteral("-B"), out});
        QVERIFY2(c.code == 0, qPrintable(c.describe()));
        const QStringList debs =
            QDir(out).entryList({QStringLiteral("quorvil_*.deb")}, QDir::Files);
        // Exactly one package is wanted. The check also protects first(), which must not be called
        // on an empty list.
        QCOMPARE(debs.size(), 1);
        const QString deb = out + u'/' + debs.first();
        // The underscore after the version closes that part of the name, so a longer version does
        // not pass.
        QVERIFY2(debs.first().startsWith(QStringLiteral("quorvil_" QUORVIL_VERSION "_")),
                 qPrintable(debs.first()));

        // Two fields are asked for in one call. dpkg-deb then puts the name before each value,
        // which the "Package: quorvil" check below relies on; for a single field it prints the
        // value alone.
        const Ran fields =
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-f"), deb, QStringLiteral("Package"), QStringLiteral("Depends")});
        QVERIFY2(fields.code == 0, qPrintable(fields.describe()));
        // These are searched as parts of the text, so a suffixed name such as libqt6core6t64
        // satisfies libqt6core6, and version conditions do not matter.
        for (const char* dep : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
                                "qt6-qpa-plugins", "zlib1g"})
            QVERIFY2(fields.out.contains(dep), fields.out.constData());
        QVERIFY2(!fields.out.contains("bncsutil"), fields.out.constData());
        QVERIFY(fields.out.contains("Package: quorvil\n"));

        // The listing has one line for each entry with the path at its end. The space before and
        // the newline after a path therefore match it whole, not as the start of a longer one.
        const Ran list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        QVERIFY2(list.code == 0, qPrintable(list.describe()));
        // The lone literals are wrapped in QByteArray because the elements of a braced list in a
        // loop must share one type.
        for (const QByteArray& path :
             {QByteArray("./usr/bin/quorvil"), QByteArray("./usr/lib/quorvil/libqvcomponent.so"),
              QByteArray("./usr/lib/quorvil/Plugins/Lumetta.dll"),
              "./usr/share/applications/" + kAppId.toUtf8() + ".desktop",
              "./usr/share/icons/hicolor/48x48/apps/" + kAppId.toUtf8() + ".png",
              "./usr/share/metainfo/" + kAppId.toUtf8() + ".metainfo.xml",
              QByteArray("./usr/lib/cmake/Quorvil/QuorvilConfig.cmake"),
              QByteArray("./usr/include/quorvil/plugins/QuorvilPlugin.h"),
              QByteArray("./usr/share/doc/quorvil/README.md"),
              QByteArray("./usr/share/doc/quorvil/copyright"),
              QByteArray("./usr/share/doc/quorvil/changelog.Debian.gz")})
            QVERIFY2(list.out.contains(" " + path + "\n"), path.constData());
        // Every picture and page the README links to is where the link
        // points, beside the installed README.
        QFile readme(QStringLiteral(QUORVIL_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        // Takes link targets under docs/ only: "](docs/page.md)" yields docs/page.md, which must
        // be packed as ./usr/share/doc/quorvil/docs/page.md. A target followed by a space, as with
        // a link title, is not matched.
        const QRegularExpression link(QStringLiteral("\\]\\((docs/[^)\\s]+)\\)"));
        int links = 0;
        // The count goes up in the loop head, after each link that was found in the package.
        for (auto it = link.globalMatch(QString::fromUtf8(readme.readAll())); it.hasNext();
             ++links) {
            const QByteArray path = "./usr/share/doc/quorvil/" + it.next().captured(1).toUtf8();
            QVERIFY2(list.out.contains(" " + path + "\n"), path.constData());
        }
        // Without a minimum the loop would pass with no link checked, for instance if the README
        // wrote its links in another form.
        QVERIFY(links >= 5);
    }
};

// QTEST_MAIN creates the application object, which has to exist before the icon case can make
// pixmaps.
QTEST_MAIN(tst_install)
#include "tst_install.moc"
