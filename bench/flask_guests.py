#!/usr/bin/env python3
"""The reference for the guests' server figures: a minimal song-request
server as one is typically written in Python (Flask, its own threaded
server), serving the same search over the same catalogue, in the same JSON.

    flask_guests.py PORT SONGS_TSV
"""
import csv
import logging
import sys

from flask import Flask, jsonify, request

PORT, SONGS = int(sys.argv[1]), sys.argv[2]
with open(SONGS, encoding="utf-8") as f:
    ROWS = list(csv.DictReader(f, delimiter="\t"))
KEYS = [(r["title"] + "\n" + r["artist"]).lower() for r in ROWS]

app = Flask(__name__)
logging.getLogger("werkzeug").setLevel(logging.ERROR)


@app.get("/api/search")
def search():
    q = request.args.get("q", "")[:100].lower()
    found = [r for r, k in zip(ROWS, KEYS) if q in k]
    songs = [{"id": int(r["sid"]), "title": r["title"], "artist": r["artist"], "album": r["album"]}
             for r in found[:50]]
    return jsonify(total=len(found), songs=songs)


if __name__ == "__main__":
    app.run(host="127.0.0.1", port=PORT, threaded=True)
