// Squares of 10 window pixels: the first colour where both coordinates lie in
// the same half of a 20-pixel period, the second where they differ.
bool checker_first(vec2 frag_coord)
{
    vec2 p = mod(frag_coord, 20.0);
    if ((p.x > 10.0 && p.y > 10.0) || (p.x < 10.0 && p.y < 10.0))
        return true;
    if ((p.x < 10.0 && p.y > 10.0) || (p.x > 10.0 && p.y < 10.0))
        return false;
    return true;
}
