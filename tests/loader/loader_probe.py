"""What the loader tests share: asking LoaderProbe under Wine what the Windows loader finds, and
reading `peres list` in the same keys."""
from peres_checks import write


def probe_key(listed_key):
    """A key as `peres list` prints it, as FindResource takes it: "#N" for an identifier, a text
    name as itself (list quotes one that reads as a number)."""
    if listed_key.isdigit():
        return "#" + listed_key
    if len(listed_key) >= 2 and listed_key[0] == listed_key[-1] == '"':
        return listed_key[1:-1]
    return listed_key


def loader_finds(peres, image, keys):
    """{key: (size, crc32)} of what the loader finds for each (type, name, language)."""
    listing = write(image + ".keys", "".join("%s\t%s\t%s\n" % k for k in keys).encode())
    result = peres.run_windows(peres.probe, "find", "Z:" + image, "Z:" + listing)
    lines = result[1].splitlines()[-len(keys):] if keys else []
    peres.check(result[0] == 0 and len(lines) == len(keys), "%s: the probe answers: %s" % (image, result[1]))
    return {k: tuple(line.split()) for k, line in zip(keys, lines)}


def listed(peres, image):
    """{(type, name, language): (size, crc32)} of `peres list --crc32`, keys as FindResource takes them."""
    code, out, err = peres.run("list", "--crc32", image)
    peres.check(code == 0, "%s: list exits %d: %s" % (image, code, err))
    found = {}
    for line in out.decode("utf-8").splitlines():
        t, n, lang, size, _, crc = line.split("\t")
        found[(probe_key(t), probe_key(n), lang)] = (size, crc)
    return found
