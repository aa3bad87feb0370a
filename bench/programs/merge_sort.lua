-- A merge sort written by hand over 20,000 pseudo-random numbers; the answer is the first, the
-- middle and the last number sorted.
local function merge(a, b)
  local r, i, j, na, nb = {}, 1, 1, #a, #b
  while i <= na and j <= nb do
    if a[i] <= b[j] then r[#r + 1] = a[i]; i = i + 1 else r[#r + 1] = b[j]; j = j + 1 end
  end
  while i <= na do r[#r + 1] = a[i]; i = i + 1 end
  while j <= nb do r[#r + 1] = b[j]; j = j + 1 end
  return r
end
local function sort(l)
  local n = #l
  if n < 2 then return l end
  local left, right = {}, {}
  for k = 1, n do if k - 1 < n / 2 then left[#left + 1] = l[k] else right[#right + 1] = l[k] end end
  return merge(sort(left), sort(right))
end
local data, x = {}, 12345
for c = 1, 20000 do x = (x * 1103515245 + 12345) % 2147483648; data[#data + 1] = x end
local s = sort(data)
print(s[1] .. "," .. s[10001] .. "," .. s[#s])
