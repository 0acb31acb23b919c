"""pollix -w through a plain HTTP client: whole interviews against the
terminal's map, a server killed and started again, SIGTERM, the terminal
resuming what the web left, the folder lock, invitations.
Usage: webflow.py POLLIX WORKDIR"""
import gzip
import http.client
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webutil import (CONCEPTS, Client, Server, answers, check, read, terminal_map,
                     write_concepts)


def main():
    pollix, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    names = os.path.join(work, "names.txt")
    write_concepts(names)
    study = os.path.join(work, "study")
    nodes = [2, 5, 1, 7, 3, 8]  # ticked; the page orders them 1 2 3 5 7 8
    shown = sorted(nodes)
    pairs = answers(15)

    # A whole interview, killed after 7 pairs and served again from pair 8.
    srv = Server(pollix, study, "-N", names)
    c = Client(srv)
    c.start("ann", nodes)
    for k in range(7):
        check(c.pair() == (k + 1, 15), "pair %r at %d" % (c.pair(), k))
        check(c.answer(*pairs[k]) == 200, "answer %d: %d" % (k, c.status))
    link = c.path
    srv.kill()
    rec = read(os.path.join(study, "ann", "pollix.tmp")).decode()
    check(rec.endswith("PX-Recover-from-pair: 7\n"), "recovery: " + rec[-40:])
    srv = Server(pollix, study, "-N", names)
    c.server = srv
    # A second server on the same study is refused: each would rewrite
    # maps.list without the other's maps.
    p = subprocess.run([pollix, "-w", "127.0.0.1:0", "-D", study],
                       stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=30)
    check(p.returncode == 1 and "is serving or interviewing in the study "
          "folder" in p.stderr, "second server: %d %s" % (p.returncode,
                                                          p.stderr))
    check(c.go("GET", link) == 200 and c.pair() == (8, 15),
          "after the restart: %r" % (c.pair(),))
    for k in range(7, 15):
        c.answer(*pairs[k])
    check("Thank you" in c.page, "no thanks: " + c.page[:200])
    web = read(os.path.join(study, "ann", "ann.map"))
    term = terminal_map(pollix, os.path.join(work, "term"), "ann", shown,
                        names, pairs)
    check(web == term, "web map differs from the terminal's:\n%s\n%s" %
          (web.decode(), term.decode()))
    check(read(os.path.join(study, "maps.list")) ==
          (study + "/ann/ann.map\n").encode(), "maps.list")
    check(not os.path.exists(os.path.join(study, "ann", "pollix.tmp")),
          "recovery file left after the map")

    # mapgap reads the list as it stands.
    bob = Client(srv)
    bob.start("bob", [1, 2, 3])
    for a, b in answers(3, 1):
        bob.answer(a, b)
    mg = subprocess.run([os.path.join(os.path.dirname(pollix), "mapgap"),
                         "-f", os.path.join(study, "maps.list")],
                        capture_output=True, text=True, timeout=30)
    check(mg.returncode == 0 and mg.stdout.startswith("DR(ann, bob) = "),
          "mapgap on maps.list: %d %s %s" % (mg.returncode, mg.stdout,
                                             mg.stderr[-300:]))

    # While the server holds an interview open, the terminal refuses its
    # folder; the terminal resumes what the web left once it is free.
    cat = Client(srv)
    cat.start("cat", [1, 2, 4, 6])
    cat.answer(1, 2)
    cat.answer(-1, 0)
    catdir = os.path.join(study, "cat")
    p = subprocess.run([pollix, "-N", names, "-r", "pollix.tmp"], cwd=catdir,
                       input="x.map\n", capture_output=True, text=True,
                       timeout=30)
    check(p.returncode == 1 and "Another interview" in p.stderr,
          "terminal beside the server: %d %s" % (p.returncode, p.stderr))
    status, err = srv.stop()
    check(status == 0 and "every answer given is saved" in err,
          "SIGTERM: %d %s" % (status, err))
    rest = answers(6, 4)[2:]
    lines = ["cat.map"] + ["%d\n%d" % ab for ab in rest]
    p = subprocess.run([pollix, "-N", names, "-r", "pollix.tmp"], cwd=catdir,
                       input="\n".join(lines) + "\n", capture_output=True,
                       text=True, timeout=30)
    check(p.returncode == 0, "terminal -r of the web's file: %d %s" %
          (p.returncode, p.stderr[-300:]))
    full = terminal_map(pollix, os.path.join(work, "term2"), "cat",
                        [1, 2, 4, 6], names, [(1, 2), (-1, 0)] + rest)
    check(read(os.path.join(catdir, "cat.map")) == full,
          "terminal -r map differs")

    # The web resumes what the terminal left: an interview quit after two
    # pairs in STUDY/dan.
    dandir = os.path.join(study, "dan")
    os.makedirs(dandir)
    lines = ["dan.map", "4", "dan", "1", "3", "5", "7", "2", "2", "-3", "3",
             "q", "y"]
    subprocess.run([pollix, "-N", names], cwd=dandir,
                   input="\n".join(lines) + "\n", capture_output=True,
                   text=True, timeout=30)
    check(os.path.exists(os.path.join(dandir, "pollix.tmp")),
          "the terminal left no recovery file")
    srv = Server(pollix, study, "-N", names)
    got = srv.proc.stdout.readline().strip()
    check(got.startswith("Resume link for dan: " + srv.link + "r/dan/"),
          "resume link line: " + got)
    d = Client(srv)
    check(d.go("GET", got.split(": ", 1)[1][len(srv.link) - 1:]) == 200 and
          d.pair() == (3, 6), "web resume of the terminal's file: %r" %
          (d.pair(),))
    check("UNKNOWN" not in d.page and
          any(CONCEPTS[n - 1] in d.page for n in (1, 3, 5, 7)),
          "texts from the concept file: " + d.page[:600])
    srv.stop()

    # Invitations: only the invited links start, each its own id.
    inv = os.path.join(work, "inv")
    srv = Server(pollix, inv, "-N", names, "-k", "3")
    lines = read(os.path.join(inv, "invitations.txt")).decode().split()
    check(len(lines) == 3 and len(set(lines)) == 3, "invitations: %r" % lines)
    x = Client(srv)
    check(x.go("GET", "/") == 403, "study link with invitations: %d" %
          x.status)
    check(x.go("GET", lines[2][len(srv.link) - 1:]) == 200 and
          "R003" in x.page, "invitation page: " + x.page[:300])
    x.go("POST", "/start", {"csrf": x.field("csrf"), "t": x.field("t"),
                            "id": "R003", "node": [1, 2]})
    check(x.pair() == (1, 1), "invited interview: " + x.page[:200])
    srv.stop()

    # The questions in the language of -L; a node without a text shows
    # the language's word for none.
    lang = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                        "e2e", "fr")
    srv = Server(pollix, os.path.join(work, "fr"), "-L", lang)
    f = Client(srv)
    check(f.go("GET", "/") == 200 and
          "Nombre de noeuds de la carte ?" in f.page and
          "Identifiant de la carte (" in f.page, "start page in French: " +
          f.page[:900])
    f.go("POST", "/start", {"csrf": f.field("csrf"), "id": "fr1",
                            "count": "2"})
    check("Noeud A</label>" in f.page and "Noeud B</label>" in f.page,
          "the node questions in French: " + f.page[:1500])
    f.go("POST", "/start", {"csrf": f.field("csrf"), "id": "fr1",
                            "count": "2", "node1": "4", "text1": "Pluie",
                            "node2": "9", "text2": ""})
    check("Influence du noeud 4 sur 9 [-3 a 3]" in f.page and
          "&quot;Pluie&quot; ===&gt; &quot;INCONNU&quot;" in f.page,
          "the French questions: " + f.page[:1200])

    # A compressed body that would unpack to 50 MB is refused.
    body = gzip.compress(b"a" * (50 << 20))
    conn = http.client.HTTPConnection(srv.host, srv.port, timeout=20)
    conn.request("POST", "/start", body=body, headers={
        "Content-Type": "application/x-www-form-urlencoded",
        "Content-Encoding": "gzip"})
    check(conn.getresponse().status == 413, "a compressed body of 50 MB")
    srv.stop()
    print("ok")


main()
