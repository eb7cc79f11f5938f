// Stands in until the embedder generates the asset table from ui/.
namespace tevra::assets {
int placeholder = 0;
}
