#!/usr/bin/python3
# Bench data only: gives a catalogue that the catalogue tool wrote without
# AppStream the AppStream text a desktop's catalogue has, from Debian's
# DEP-11 components (fetched into a private lists folder, see run.sh):
#   - isoftware_text (software, names, keywords, desktopApp), the table the
#     catalogue tool writes beside isoftware;
#   - title and short_desc from the component's zh_CN (else untranslated)
#     name and summary, as the tool writes them.
# A catalogue that already has isoftware_text is left alone.
#   appstream_text.py <softwarecenter2.db> <Components-*.yml.gz>...
import gzip
import sqlite3
import sys

import yaml


def localized(field, *languages):
    for language in languages:
        if field and field.get(language):
            return field[language]
    return None


def main():
    db = sqlite3.connect(sys.argv[1])
    if db.execute("select 1 from sqlite_master where name = 'isoftware_text'").fetchone():
        print("isoftware_text already there: left alone")
        return
    known = {row[0] for row in db.execute("select software from isoftware")}
    entries = {}
    for path in sys.argv[2:]:
        with gzip.open(path, "rt", encoding="utf-8") as stream:
            documents = yaml.load_all(stream, Loader=yaml.CSafeLoader)
            next(documents)  # the file's header
            for component in documents:
                package = component.get("Package")
                if package not in known:
                    continue
                entry = entries.setdefault(package, {"title": None, "summary": None, "names": [],
                                                     "keywords": [], "desktop": 0})
                name = component.get("Name") or {}
                title = localized(name, "zh_CN", "C")
                entry["title"] = entry["title"] or title
                entry["summary"] = entry["summary"] or localized(component.get("Summary"), "zh_CN", "C")
                for language in ("C", "zh_CN", "zh_TW", "en", "en_GB", "en_US"):
                    if name.get(language):
                        entry["names"].append(name[language])
                keywords = component.get("Keywords") or {}
                for language in ("zh_CN", "C"):
                    entry["keywords"] += keywords.get(language) or []
                if component.get("Type") == "desktop-application":
                    entry["desktop"] = 1
    db.execute("create table isoftware_text (software text primary key, names text not null default '', "
               "keywords text not null default '', desktopApp integer not null default 0)")
    for package, entry in entries.items():
        names = [n for n in dict.fromkeys(entry["names"]) if n != entry["title"]]
        keywords = list(dict.fromkeys(k.strip() for k in entry["keywords"] if k.strip()))
        db.execute("insert into isoftware_text values (?, ?, ?, ?)",
                   (package, "\n".join(names), "\n".join(keywords), entry["desktop"]))
        if entry["title"]:
            db.execute("update isoftware set title = ?, short_desc = coalesce(?, short_desc) where software = ?",
                       (entry["title"], entry["summary"], package))
    db.commit()
    print("isoftware_text: %d entries, %d desktop applications, %d with keywords" % (
        len(entries), sum(e["desktop"] for e in entries.values()),
        sum(1 for e in entries.values() if e["keywords"])))


main()
