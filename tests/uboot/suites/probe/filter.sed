# How often a 3 ms periodic timer fires within 10 ms depends on the host.
s/^(periodic timer ticks before it: )[0-9]+$/\1<n>/
