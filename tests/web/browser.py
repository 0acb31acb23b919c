"""pollix -w in headless Chromium (Selenium): a whole interview of 6
concepts chosen by name against the terminal's map, a tab closed and the
link opened again, the server killed and started again, going back, the
keyboard alone, two browser profiles at once, and the page at 360 x 740.
Usage: browser.py POLLIX WORKDIR [SHOTDIR]   (status 77: no browser)"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webutil import (SKIP, Server, answers, check, read, terminal_map,
                     write_concepts)

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    print("skipped: chromium or chromedriver is not installed")
    sys.exit(SKIP)


def browser(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu",
              "--disable-dev-shm-usage", "--no-first-run",
              "--user-data-dir=" + profile, "--window-size=1024,900"):
        opts.add_argument(a)
    d = webdriver.Chrome(service=Service(DRIVER), options=opts)
    d.set_page_load_timeout(30)
    return d


def pair(d):
    for p in d.find_elements(By.CLASS_NAME, "progress"):
        words = p.text.split()  # pair 14 of 21, 61 %
        return int(words[1]), int(words[3].rstrip(","))
    return None


def choose(d, name, value):
    d.find_element(By.CSS_SELECTOR,
                   'input[name="%s"][value="%d"]' % (name, value)).click()


def submit(d, button):
    """Presses a button (or a key on it) and waits for the next page: a
    mark set on this page's window is gone once the next has loaded."""
    d.execute_script("window.pxold = true")
    button()

    def loaded(x):
        try:
            return x.execute_script(
                "return window.pxold === undefined && "
                "document.readyState === 'complete'")
        except Exception:  # the page is changing under the script
            return False
    WebDriverWait(d, 30).until(loaded)


def answer(d, a, b):
    choose(d, "a", a)
    choose(d, "b", b)
    submit(d, d.find_element(By.CSS_SELECTOR, 'button[value="next"]').click)


def by_keyboard(d, a, b):
    """Tab into each group, Space takes its first choice, the arrow keys
    move along the scale; Tab to Next and Enter."""
    body = d.find_element(By.TAG_NAME, "body")
    body.send_keys(Keys.TAB)
    for _ in range(10):
        el = d.switch_to.active_element
        if el.get_attribute("name") == "a":
            break
        el.send_keys(Keys.TAB)
    for value in (a, b):
        el = d.switch_to.active_element
        el.send_keys(Keys.SPACE)
        for _ in range(value + 3):
            d.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        d.switch_to.active_element.send_keys(Keys.TAB)
    el = d.switch_to.active_element
    check(el.tag_name == "button" and el.get_attribute("value") == "next",
          "Tab after the questions leads to %s" % el.get_attribute("outerHTML"))
    submit(d, lambda: el.send_keys(Keys.ENTER))


def start(d, link, rid, names):
    d.get(link)
    d.find_element(By.ID, "id").send_keys(rid)
    for n in names:
        d.find_element(By.CSS_SELECTOR,
                       'input[name="node"][value="%d"]' % n).click()
    submit(d, d.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click)


def phone(d, path, shotdir, name):
    """The page at 360 x 740 (a phone) and at 1280 x 800 (a desktop): no
    horizontal scrolling at either, and a picture of the phone's."""
    for width, height, mobile in ((1280, 800, False), (360, 740, True)):
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height,
                           "deviceScaleFactor": 2 if mobile else 1,
                           "mobile": mobile})
        d.get(path)
        wide = d.execute_script(
            "return [document.documentElement.scrollWidth, "
            "document.documentElement.clientWidth]")
        check(wide[0] <= wide[1], "%s scrolls sideways at %d px: %r" %
              (name, width, wide))
    for el in d.find_elements(By.CSS_SELECTOR, ".scale label, button"):
        check(el.size["height"] >= 40 and el.size["width"] >= 40,
              "%s: a control of %r is too small to tap" % (name, el.size))
    check(d.save_screenshot(os.path.join(shotdir, name + ".png")),
          "no picture of " + name)
    d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def main():
    pollix, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shotdir = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.makedirs(shotdir, exist_ok=True)
    names = os.path.join(work, "names.txt")
    write_concepts(names)
    study = os.path.join(work, "study")
    chosen = [1, 2, 3, 4, 6, 8]
    pairs = answers(15, 3)
    drivers = []
    try:
        srv = Server(pollix, study, "-N", names)
        port = srv.port
        d = browser(os.path.join(work, "profile-a"))
        drivers.append(d)
        phone(d, srv.link, shotdir, "web-start")
        labels = [e.text for e in
                  d.find_elements(By.CSS_SELECTOR, "label.concept")]
        check(len(labels) == 8 and labels[3] == 'Debt <&> "loans"',
              "the concepts as the page shows them: %r" % labels)
        start(d, srv.link, "ann", chosen)
        check(pair(d) == (1, 15), "first page: %r %s %s" % (pair(d), d.current_url, d.page_source[:1500]))
        phone(d, d.current_url, shotdir, "web-pair")
        by_keyboard(d, *pairs[0])
        check(pair(d) == (2, 15), "after the keyboard: %r" % (pair(d),))
        for k in range(1, 3):
            answer(d, *pairs[k])
        # Back from pair 4 to pair 3: the answers given are shown, and a
        # change is kept.
        submit(d, d.find_element(By.CSS_SELECTOR,
                                 'button[value="back"]').click)
        check(pair(d) == (3, 15), "back: %r" % (pair(d),))
        shown = d.find_element(By.CSS_SELECTOR, 'input[name="a"]:checked')
        check(int(shown.get_attribute("value")) == pairs[2][0],
              "back shows %s" % shown.get_attribute("value"))
        changed = (-pairs[2][0] or 1, pairs[2][1])
        answer(d, *changed)
        pairs[2] = changed
        check(pair(d) == (4, 15), "after the change: %r" % (pair(d),))
        for k in range(3, 5):
            answer(d, *pairs[k])
        # The tab closed after 5 pairs; the study link in a new tab.
        old = d.current_window_handle
        d.switch_to.new_window("tab")
        new = d.current_window_handle
        d.switch_to.window(old)
        d.close()
        d.switch_to.window(new)
        d.get(srv.link)
        check(pair(d) == (6, 15), "after the tab closed: %r" % (pair(d),))
        for k in range(5, 7):
            answer(d, *pairs[k])
        # Killed after 7 pairs, served again on the same port.
        srv.kill()
        srv = Server(pollix, study, "-N", names, "-w", "127.0.0.1:%d" % port)
        d.get(srv.link)
        check(pair(d) == (8, 15), "after the restart: %r" % (pair(d),))
        for k in range(7, 15):
            answer(d, *pairs[k])
        check("Thank you" in d.page_source, "no thanks")
        term = terminal_map(pollix, os.path.join(work, "term-ann"), "ann",
                            chosen, names, pairs)
        check(read(os.path.join(study, "ann", "ann.map")) == term,
              "the browser's map differs from the terminal's")

        # Two profiles at once, answers interleaved.
        b = browser(os.path.join(work, "profile-b"))
        drivers.append(b)
        c = browser(os.path.join(work, "profile-c"))
        drivers.append(c)
        start(b, srv.link, "bea", [2, 5, 7])
        start(c, srv.link, "cid", [1, 5, 8, 3])
        pb, pc = answers(3, 1), answers(6, 2)
        for k in range(6):
            if k < 3:
                answer(b, *pb[k])
            answer(c, *pc[k])
        for d2, rid, nodes, ps in ((b, "bea", [2, 5, 7], pb),
                                   (c, "cid", [1, 3, 5, 8], pc)):
            check("Thank you" in d2.page_source, rid + " not finished")
            term = terminal_map(pollix, os.path.join(work, "term-" + rid),
                                rid, nodes, names, ps)
            check(read(os.path.join(study, rid, rid + ".map")) == term,
                  rid + "'s map differs from the terminal's")
        lst = read(os.path.join(study, "maps.list")).decode().split()
        check(sorted(lst) == sorted(os.path.join(study, r, r + ".map")
                                    for r in ("ann", "bea", "cid")),
              "maps.list: %r" % lst)
        srv.stop()
    finally:
        for d in drivers:
            try:
                d.quit()
            except Exception:
                pass
    print("ok")


main()
