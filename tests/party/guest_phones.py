#!/usr/bin/env python3
"""Two phones in real headless Chromium on the guests' page.

Run by test_guest_browser, which holds the real server and the host's
Soirée page. Asks the host through stdout ("host <command> <argument>") and
reads its answer ("ok" or "fail ...") on stdin. Prints "measure <what> <ms>"
for the latencies it saw, and exits non-zero on the first failure.

    guest_phones.py BASE_URL TOKEN SHOT_DIR [stream|poll]

With "poll" the phones' browser has no EventSource: the page polls. With
"turns" the phones follow their waits and their turns, and one sleeps.
"""
import http.server
import json
import os
import sys
import threading
import time
import traceback

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BASE, TOKEN, SHOTS = sys.argv[1:4]
MODE = sys.argv[4] if len(sys.argv) > 4 else "stream"
LOST = "Connexion perdue : les demandes sont peut-être fermées"
MARKUP = "<img src=x onerror=alert(1)>"
# Long enough for a loaded machine; the measured figures are printed.
PATIENCE = 10


def phone():
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--no-first-run", "--disable-extensions", "--disable-background-networking",
                "--window-size=390,844", "--lang=fr-FR"):
        options.add_argument(arg)
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 2.0, "touch": True},
        "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 "
                     "(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
    })
    driver = webdriver.Chrome(service=Service(os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")),
                              options=options)
    driver.set_page_load_timeout(30)
    if MODE == "poll":
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": "delete window.EventSource;"})
    if MODE == "turns":
        # The phone's buzzes are written down, with whether the page was
        # seen then; the page can be hidden as a phone put away hides it.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__seen = 'visible';
            window.__buzz = [];
            Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => window.__seen});
            Object.defineProperty(document, 'hidden', {configurable: true, get: () => window.__seen !== 'visible'});
            Object.defineProperty(navigator, 'vibrate', {configurable: true, value: (pattern) => {
              window.__buzz.push({pattern: Array.from(pattern), seen: document.visibilityState});
              return true;
            }});"""})
    return driver


def host(command, argument=""):
    print(f"host {command} {argument}", flush=True)
    answer = sys.stdin.readline().strip()
    if answer != "ok":
        raise AssertionError(f"host {command} {argument!r}: {answer}")


def until(driver, what, condition):
    try:
        return WebDriverWait(driver, PATIENCE, poll_frequency=0.02).until(lambda d: condition(d))
    except Exception as e:
        raise AssertionError(f"waited in vain for {what}") from e


def singers(driver):
    # Read in one go: the list is redrawn whenever the queue changes.
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#queue li .singer'), n => n.textContent);")


def results_for(driver, search):
    results = driver.find_element(By.ID, "results")
    return results.get_attribute("data-query") == search and results.get_attribute("data-pending") is None


def add_song(driver, name, search, card_index=0, version_index=0):
    name_field = driver.find_element(By.ID, "singer")
    name_field.clear()
    name_field.send_keys(name)
    search_field = driver.find_element(By.ID, "search")
    search_field.clear()
    search_field.send_keys(search)
    until(driver, "results for " + search,
          lambda d: results_for(d, search) and len(d.find_elements(By.CSS_SELECTOR, ".card")) > card_index)
    card = driver.find_elements(By.CSS_SELECTOR, ".card")[card_index]
    title = card.find_element(By.CSS_SELECTOR, ".title").text
    card.click()
    versions = until(driver, "the version buttons", lambda d: card.find_elements(By.CSS_SELECTOR, ".versions button"))
    assert len(versions) == 4, len(versions)
    versions[version_index].click()
    began = time.monotonic()
    card.find_element(By.CSS_SELECTOR, ".add").click()
    return title, began


def tap(driver, what, css):
    """Taps the first element matching `css`, again if the list was redrawn under the finger."""
    def attempt(d):
        found = d.find_elements(By.CSS_SELECTOR, css)
        if not found:
            return False
        try:
            found[0].click()
            return True
        except StaleElementReferenceException:
            return False
    until(driver, what, attempt)


def no_alert(driver):
    try:
        driver.switch_to.alert
    except NoAlertPresentException:
        return True
    return False


def other_site(song):
    """A page on another site (another host name and port) that knows the
    token and tries to add a song: a form, a no-cors fetch, a JSON fetch."""
    add = f"{BASE}/api/add?t={TOKEN}"
    body = json.dumps({"song": song, "version": 0, "singer": "Pirate", "phone": "p" * 24})
    page = f"""<!doctype html><html><body>
<form id="f" method="POST" enctype="text/plain" action="{add}" target="sink">
<input name='{body[:-1]},"pad":"' value='"}}'></form><iframe name="sink"></iframe>
<script>
const tries = [
  fetch({json.dumps(add)}, {{method: 'POST', mode: 'no-cors', body: {json.dumps(body)},
                             headers: {{'Content-Type': 'application/json'}}}}),
  fetch({json.dumps(add)}, {{method: 'POST', body: {json.dumps(body)},
                             headers: {{'Content-Type': 'application/json'}}}}),
];
Promise.allSettled(tries).then(() => {{
  document.getElementById('f').submit();
  setTimeout(() => {{ document.title = 'done'; }}, 1500);
}});
</script></body></html>""".encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://localhost:{server.server_address[1]}/"


def banner(driver):
    return driver.execute_script(
        "const t = document.getElementById('turn');"
        "return t.hidden ? null : [document.getElementById('turn-text').textContent, document.title];")


def buzzes(driver):
    return driver.execute_script("return window.__buzz;")


def waits(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#queue li .wait'), n => n.textContent);")


def seen(driver, state):
    driver.execute_script(f"window.__seen = '{state}'; document.dispatchEvent(new Event('visibilitychange'));")


SOON = "C'est bientôt à toi !"
NOW = "À toi de chanter !"


def turns(a, b):
    # Two songs of the host (2 min 45 each), then Lou's from B, Zoé's from A
    # (4 minutes each while their length is unknown), 10 s between singers.
    host("add", "Hôte 1")
    host("add", "Hôte 2")
    add_song(b, "Lou", "amour")
    until(b, "Lou's place", lambda d: d.find_element(By.ID, "place").text.startswith("Ta place : 3"))
    add_song(a, "Zoé", "amour", card_index=1)
    until(a, "Zoé's place", lambda d: d.find_element(By.ID, "place").text == "Ta place : 4 · ~10 min")
    assert waits(a) == ["< 1 min", "~3 min", "~6 min", "~10 min"], waits(a)
    assert b.find_element(By.ID, "place").text == "Ta place : 3 · ~6 min", b.find_element(By.ID, "place").text
    a.save_screenshot(os.path.join(SHOTS, "phone_waits.png"))

    # The per-singer limit, on "Ajouter" before the tap, for the name typed.
    host("limit", "1")
    search_field = a.find_element(By.ID, "search")
    search_field.clear()
    search_field.send_keys("amour")
    until(a, "the results", lambda d: results_for(d, "amour") and d.find_elements(By.CSS_SELECTOR, ".card"))
    tap(a, "a card", ".card:nth-child(3)")
    until(a, "the refusal on Ajouter", lambda d: d.find_element(By.CSS_SELECTOR, ".card.open .add").text
          == "Zoé a déjà 1 chanson en attente")
    assert not a.find_element(By.CSS_SELECTOR, ".card.open .add").is_enabled()
    a.save_screenshot(os.path.join(SHOTS, "phone_limit.png"))
    name_field = a.find_element(By.ID, "singer")
    name_field.clear()
    name_field.send_keys("Max")
    until(a, "Ajouter for another name",
          lambda d: d.find_element(By.CSS_SELECTOR, ".card.open .add").text == "Ajouter à la file")
    assert a.find_element(By.CSS_SELECTOR, ".card.open .add").is_enabled()
    name_field.clear()
    name_field.send_keys("Zoé")
    host("limit", "3")

    # Hôte 1 sings, then Hôte 2: Lou is next, and only B is told.
    host("start")
    until(a, "the waits going down", lambda d: d.find_element(By.ID, "place").text.startswith("Ta place : 3"))
    assert banner(a) is None and banner(b) is None
    host("end")
    host("start")
    until(b, "C'est bientôt à toi", lambda d: banner(d) == [SOON, "⏰ " + SOON])
    assert "Lou" in b.find_element(By.ID, "turn-song").text
    assert buzzes(b) == [{"pattern": [200, 100, 200], "seen": "visible"}], buzzes(b)
    assert banner(a) is None
    b.save_screenshot(os.path.join(SHOTS, "phone_soon.png"))

    # A is put away and sleeps (hidden, then frozen) while two songs pass:
    # Hôte 2's ends and Lou sings, Lou's ends and Zoé's starts.
    seen(a, "hidden")
    a.execute_cdp_cmd("Page.setWebLifecycleState", {"state": "frozen"})
    asleep = time.monotonic()
    host("end")
    host("start")
    until(b, "À toi de chanter", lambda d: banner(d) == [NOW, "🎤 " + NOW])
    host("end")
    host("start")
    until(b, "the banner gone", lambda d: banner(d) is None and d.title == "VOXARIA — Soirée karaoké")
    # The phone sleeps 20 s in all, whatever the host's steps took. This is
    # how long the sleep lasts, not a wait for anything: a busy machine only
    # makes it longer, and what follows waits on conditions.
    while time.monotonic() < asleep + 20: time.sleep(0.2)  # noqa: E701
    a.execute_cdp_cmd("Page.setWebLifecycleState", {"state": "active"})
    seen(a, "visible")
    until(a, "À toi de chanter after waking", lambda d: banner(d) == [NOW, "🎤 " + NOW])
    assert "Zoé" in a.find_element(By.ID, "turn-song").text
    until(a, "the buzz on waking", lambda d: buzzes(d) == [{"pattern": [400, 150, 400], "seen": "visible"}])
    a.save_screenshot(os.path.join(SHOTS, "phone_now.png"))
    host("end")
    until(a, "the banner gone", lambda d: banner(d) is None)
    print("done", flush=True)
    return 0


def main():
    a, b = phone(), phone()
    if MODE == "turns":
        try:
            for p in (a, b):
                p.get(f"{BASE}/?t={TOKEN}")
                until(p, "the page", lambda d: d.find_element(By.ID, "app").is_displayed())
            return turns(a, b)
        finally:
            a.quit()
            b.quit()
    try:
        page = f"{BASE}/?t={TOKEN}"
        for p in (a, b):
            p.get(page)
            until(p, "the page", lambda d: d.find_element(By.ID, "app").is_displayed())
        assert a.find_element(By.ID, "empty").is_displayed()

        # Phone A adds a song for Zoé; phone B sees it.
        title, began = add_song(a, "Zoé", "amour", version_index=2)
        until(b, "Zoé on the other phone", lambda d: "Zoé 📱" in singers(d))
        print(f"measure phone_to_phone {(time.monotonic() - began) * 1000:.0f}", flush=True)
        until(a, "Ta place", lambda d: d.find_element(By.ID, "place").text == "Ta place : 1 · < 1 min")
        assert not b.find_element(By.ID, "place").is_displayed()
        first = b.find_element(By.CSS_SELECTOR, "#queue li")
        assert title in first.find_element(By.CSS_SELECTOR, ".song").text
        assert first.find_element(By.CSS_SELECTOR, ".version").text == "Chanté + paroles"
        assert not b.find_elements(By.CSS_SELECTOR, "#queue .cancel"), "B may not cancel A's song"
        host("has", "Zoé")

        # The host removes it: both phones see it go.
        host("remove", "Zoé")
        began = time.monotonic()
        for p in (a, b):
            until(p, "Zoé gone", lambda d: "Zoé 📱" not in singers(d))
        print(f"measure host_to_phones {(time.monotonic() - began) * 1000:.0f}", flush=True)

        # A name written as markup is text on the other phone and on the host's page.
        add_song(b, MARKUP, "amour", card_index=1)
        until(a, "the markup name", lambda d: MARKUP + " 📱" in singers(d))
        assert not a.find_elements(By.CSS_SELECTOR, "#queue img"), "a guest's name became markup"
        assert no_alert(a) and no_alert(b)
        host("has", MARKUP)

        # A cancels its own song; it is gone everywhere.
        add_song(a, "Zoé", "amour", card_index=2)
        until(a, "the cancel button", lambda d: d.find_elements(By.CSS_SELECTOR, "#queue li.mine .cancel"))
        a.find_element(By.ID, "place").click()  # "Ta place" leads to the queue
        a.save_screenshot(os.path.join(SHOTS, "phone_queue.png"))
        tap(a, "the cancel button", "#queue li.mine .cancel")
        for p in (a, b):
            until(p, "the cancelled song gone", lambda d: "Zoé 📱" not in singers(d))
        host("count", "1")

        # Search results as a guest sees them.
        search_field = b.find_element(By.ID, "search")
        search_field.clear()
        search_field.send_keys("amour")
        until(b, "the results", lambda d: results_for(d, "amour") and len(d.find_elements(By.CSS_SELECTOR, ".card")) > 0)
        tap(b, "the first card", ".card")
        # "Tonalité" under the versions: the key goes with the song.
        name_field = b.find_element(By.ID, "singer")
        name_field.clear()
        name_field.send_keys("Lou")
        for _ in range(2):
            tap(b, "the key's +", ".card.open .keyup")
        until(b, "the key shown", lambda d: d.find_element(By.CSS_SELECTOR, ".card.open .keyval").text == "+ 2")
        b.save_screenshot(os.path.join(SHOTS, "phone_search.png"))
        tap(b, "Ajouter à la file", ".card.open .add")
        until(b, "Lou in the queue", lambda d: "Lou 📱" in singers(d))
        host("key", "Lou:+2")
        host("remove", "Lou")
        tap(b, "the first card again", ".card")

        # A page on another site that knows the token adds nothing.
        song = a.execute_async_script(
            "const done = arguments[0];"
            f"fetch('/api/search?t={TOKEN}&q=amour').then(r => r.json()).then(j => done(j.songs[0].id));")
        server, url = other_site(song)
        try:
            a.get(url)
            until(a, "the other site's tries", lambda d: d.title == "done")
        finally:
            server.shutdown()
        host("count", "1")
        a.get(f"{BASE}/?t={TOKEN}")
        until(a, "the page", lambda d: d.find_element(By.ID, "app").is_displayed())

        # Guests switched off: the phones say so and keep trying; "Ajouter"
        # says so too. Back on with a new code: the old page says it is
        # no longer valid, and its header no longer shows a place.
        add_song(a, "Zoé", "amour", card_index=3)
        until(a, "Ta place", lambda d: d.find_element(By.ID, "place").text == "Ta place : 2 · ~4 min")
        host("off")
        for p in (a, b):
            until(p, "the lost connection", lambda d: d.find_element(By.ID, "lost").is_displayed())
            assert p.find_element(By.ID, "lost").text == LOST
        name_field = b.find_element(By.ID, "singer")
        name_field.clear()
        name_field.send_keys("Léo")
        tap(b, "Ajouter à la file", ".card.open .add")
        until(b, "the lost connection on adding", lambda d: d.find_element(By.ID, "toast").text == LOST)
        b.save_screenshot(os.path.join(SHOTS, "phone_lost.png"))
        host("on")
        until(a, "the page blocked", lambda d: d.find_element(By.ID, "blocked").is_displayed())
        assert not a.find_element(By.ID, "place").is_displayed(), "Ta place still shown"
        assert not a.find_element(By.ID, "lost").is_displayed()
        host("count", "2")

        # Without the token, or with an old one: nothing of the catalogue.
        for url in (f"{BASE}/", f"{BASE}/?t=wrong{TOKEN[5:]}"):
            a.get(url)
            text = a.find_element(By.TAG_NAME, "body").text
            assert "pas (ou plus) valable" in text, text
            assert not a.find_elements(By.CSS_SELECTOR, ".card")
            assert title not in a.page_source
        status = a.execute_async_script(
            "const done = arguments[0];"
            "fetch('/api/search?q=amour').then(r => r.text().then(t => done([r.status, t])));")
        assert status == [403, ""], status
        a.save_screenshot(os.path.join(SHOTS, "phone_no_token.png"))
        print("done", flush=True)
        return 0
    finally:
        a.quit()
        b.quit()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:
        traceback.print_exc()
        print("failed", flush=True)
        sys.exit(1)
