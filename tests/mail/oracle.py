"""Reference answers from Python's standard library for the mail tests.

Reads a JSON request on stdin and writes a JSON answer on stdout.
  {"op": "codec", "inputs": [hex, ...], "qp": [hex, ...]}
      -> {"base64": [...], "qp_decoded": [hex, ...], "b64_decoded": [hex|null, ...] for "b64"}
  {"op": "parse", "messages": [hex, ...], "strict": bool}
      -> one description per message: defects (the message's and those of its From and To
         headers), headers (name, str value), the display names of From and To as a reader that
         follows RFC 2047 reads them ("names") and leaf parts; with "strict", Python's strict
         policy, and an exception it raises as the only defect
"""
import base64
import binascii
import email
import email.policy
import json
import quopri
import re
import sys
from email.header import decode_header


def codec(req):
    out = {"base64": [], "qp_decoded": [], "b64_decoded": []}
    for h in req.get("inputs", []):
        out["base64"].append(base64.b64encode(bytes.fromhex(h)).decode("ascii"))
    for h in req.get("qp", []):
        out["qp_decoded"].append(quopri.decodestring(bytes.fromhex(h)).hex())
    for text in req.get("b64", []):
        try:
            out["b64_decoded"].append(base64.b64decode(text, validate=False).hex())
        except binascii.Error:
            out["b64_decoded"].append(None)
    return out


def split_outside_quotes(text, separator):
    """Splits text at separator where it stands outside quoted strings and angle brackets."""
    pieces, current, quoted, escaped, angle = [], "", False, False, False
    for c in text:
        if escaped:
            escaped = False
        elif quoted and c == "\\":
            escaped = True
        elif c == '"':
            quoted = not quoted
        elif not quoted and c == "<":
            angle = True
        elif not quoted and c == ">":
            angle = False
        elif not quoted and not angle and c == separator:
            pieces.append(current)
            current = ""
            continue
        current += c
    pieces.append(current)
    return pieces


def standard_names(raw):
    """[display name, address] of each mailbox of an address header, read as RFC 2047 says: a
    quoted string as it stands (its escapes undone, no encoded word decoded inside it), any other
    phrase through email.header.decode_header, which drops the white space between adjacent
    encoded words. (The structured parser of email.headerregistry keeps it.)"""
    out = []
    for mailbox in split_outside_quotes(re.sub(r"\r?\n", "", raw), ","):
        mailbox = mailbox.strip()
        if not mailbox:
            continue
        phrase, address = mailbox, ""
        if mailbox.endswith(">"):
            start = mailbox.rindex("<")
            phrase, address = mailbox[:start].strip(), mailbox[start + 1:-1]
        elif "@" in mailbox and not mailbox.startswith('"'):
            phrase, address = "", mailbox
        if phrase.startswith('"') and phrase.endswith('"') and len(phrase) > 1:
            name = re.sub(r"\\(.)", r"\1", phrase[1:-1])
        else:
            name = "".join(part.decode(charset or "ascii") if isinstance(part, bytes) else part
                           for part, charset in decode_header(phrase))
        out.append([name, address])
    return out


def describe(msg):
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "cte": part.get("Content-Transfer-Encoding", ""),
            "filename": part.get_filename(),
            "disposition": part.get_content_disposition(),
            "payload": part.get_payload(decode=True).hex(),
            "defects": [type(d).__name__ for d in part.defects],
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        parts.append(entry)
    raw = dict(msg.raw_items())
    header_defects = [type(d).__name__ for k in ("From", "To") if msg[k] is not None for d in msg[k].defects]
    return {
        "defects": [type(d).__name__ for d in msg.defects] + header_defects,
        "names": {k: standard_names(raw[k]) for k in ("From", "To") if k in raw},
        "is_multipart": msg.is_multipart(),
        "content_type": msg.get_content_type(),
        "headers": [[k, str(v)] for k, v in msg.items()],
        "addresses": {k: [[a.display_name, a.addr_spec] for a in msg[k].addresses]
                      for k in ("From", "To") if msg[k] is not None},
        "parts": parts,
    }


def parse(req):
    # With "strict", any defect raises: it is reported as the message's one defect.
    policy = email.policy.strict if req.get("strict") else email.policy.default
    out = []
    for h in req["messages"]:
        try:
            out.append(describe(email.message_from_bytes(bytes.fromhex(h), policy=policy)))
        except Exception as e:  # noqa: BLE001 - every failure of the parse is the answer
            out.append({"defects": ["%s: %s" % (type(e).__name__, e)]})
    return out


def main():
    req = json.load(sys.stdin)
    result = {"codec": codec, "parse": parse}[req["op"]](req)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
