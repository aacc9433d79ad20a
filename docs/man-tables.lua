-- Column widths for the tables of the manual pages. Markdown pipe tables carry no widths, and
-- without them the roff tables give every text column the same narrow share of the line.
-- Here a column as narrow as its longest cell keeps that width, and the wide columns share
-- the rest of the line by the length of their longest cells. No column is made narrower than
-- its longest word: roff cannot break a word, and the table would overrun the line.

local LINE = 64     -- characters of a man page's text line, less its indent
local GAP = 3       -- characters between two columns
local NARROW = 22   -- a column whose longest cell is at most this long keeps its own width

-- The longest cell and the longest word of each column, in characters.
local function measure(tbl)
  local longest, word = {}, {}
  local function visit(rows)
    for _, row in ipairs(rows) do
      for i, cell in ipairs(row.cells) do
        local text = pandoc.utils.stringify(cell.contents)
        local n = utf8.len(text) or #text
        if n > (longest[i] or 0) then longest[i] = n end
        for w in text:gmatch("%S+") do
          local m = utf8.len(w) or #w
          if m > (word[i] or 0) then word[i] = m end
        end
      end
    end
  end
  visit(tbl.head.rows)
  for _, body in ipairs(tbl.bodies) do visit(body.body) end
  return longest, word
end

function Table(tbl)
  local longest, word = measure(tbl)
  local columns = #tbl.colspecs
  local line = LINE - GAP * (columns - 1)
  local total = 0
  for i = 1, columns do total = total + (longest[i] or 0) + 2 end
  if total <= line then return nil end  -- it fits: tbl sizes it well by itself

  -- Narrow columns keep their width; each wide one first gets its longest word, and the room
  -- that is left goes to the wide columns by how much longer their longest cells are.
  local width, wide, slack = {}, {}, 0
  local room = line
  for i = 1, columns do
    local n = (longest[i] or 0) + 2
    if n <= NARROW + 2 then
      width[i] = n
      room = room - n
    else
      width[i] = (word[i] or 0) + 2
      room = room - width[i]
      wide[#wide + 1] = i
      slack = slack + (n - width[i])
    end
  end
  if room < 0 then
    local first = pandoc.utils.stringify(tbl.head.rows[1] and tbl.head.rows[1].cells[1].contents
                                         or "")
    io.stderr:write("man-tables.lua: the words of the table headed \"", first,
                    "\" do not fit in a line of ", LINE,
                    " characters; make its cells shorter or use a list\n")
    os.exit(1)
  end
  for _, i in ipairs(wide) do
    local n = (longest[i] or 0) + 2
    if slack > 0 then width[i] = width[i] + room * (n - width[i]) / slack end
  end
  for i, spec in ipairs(tbl.colspecs) do
    -- pandoc writes a width as that part of 70 characters
    tbl.colspecs[i] = {spec[1], width[i] / 70}
  end
  return tbl
end
